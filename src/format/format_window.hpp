// The window in which the user formats one device: label, filesystem, secure erase, new table.
#pragma once

#include <gtkmm/checkbutton.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/entry.h>
#include <gtkmm/window.h>

#include <functional>
#include <string>

namespace kelvari {

class FormatWindow : public Gtk::Window {
 public:
  FormatWindow(Gtk::Window& parent, const std::string& device, std::function<void()> on_done);

  void on_format_clicked();
  void perform_format();

  std::string device;
  std::function<void()> on_done;
  Gtk::Entry label_entry;
  Gtk::ComboBoxText fs_combo{false};
  Gtk::CheckButton* secure_erase_check = nullptr;
  Gtk::CheckButton* gpt_check = nullptr;
};

}  // namespace kelvari
