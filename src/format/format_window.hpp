// The window in which the user formats one device: a warning, the drive's SMART health, the new
// label, the filesystem, and whether to overwrite the device first and write a new GPT table.
// "Format Now" asks for confirmation; only the confirming answer runs the format pipeline.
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
  // Builds the window hidden; the caller shows it. Its texts take the language in force now.
  FormatWindow(Gtk::Window& parent, const std::string& device, std::function<void()> on_done);

  // "Format Now": asks "Are you sure?"; only "Yes, format" goes on to perform_format.
  void on_format_clicked();
  // Formats with the choices as they stand; on success runs on_done and hides the window, on
  // failure leaves it open with the choices unchanged for another try.
  void perform_format();

  std::string device;
  std::function<void()> on_done;
  Gtk::Entry label_entry;
  Gtk::ComboBoxText fs_combo{false};
  Gtk::CheckButton* secure_erase_check = nullptr;
  Gtk::CheckButton* gpt_check = nullptr;
};

}  // namespace kelvari
