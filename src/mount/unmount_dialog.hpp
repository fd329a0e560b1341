// The confirmation window for unmounting one device, with the choice to drop its fstab lines.
#pragma once

#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <functional>
#include <string>

namespace kelvari {

class UnmountDialog : public Gtk::Window {
 public:
  // mount_point is the path /proc/mounts gave when the list was built, or empty. on_done is
  // called with the state of the check box when the user confirms; Cancel and closing the
  // window call nothing.
  UnmountDialog(Gtk::Window& parent, const std::string& device, const std::string& mount_point,
                std::function<void(bool)> on_done);
  ~UnmountDialog() override;

  // Every text again, in the language in force now.
  void relabel();

  std::function<void(bool)> on_done;
  Gtk::CheckButton* remove_fstab_check = nullptr;

 private:
  std::string device_, mount_point_;
  Gtk::Label* heading_ = nullptr;
  Gtk::Button* cancel_ = nullptr;
  Gtk::Button* unmount_ = nullptr;
};

}  // namespace kelvari
