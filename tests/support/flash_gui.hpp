// Driving the bootable-USB page in a test: the entries of the target list, the image chosen
// through the real file dialog, and a loop device of the test offered as the target.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "support/gui.hpp"
#include "support/loop_device.hpp"

namespace kelvari::test {

// (id, shown text) of every entry of a ComboBoxText, in order.
inline std::vector<std::pair<std::string, std::string>> combo_entries(Gtk::ComboBoxText& combo) {
  std::vector<std::pair<std::string, std::string>> entries;
  auto model = combo.get_model();
  for (const auto& row : model->children()) {
    Glib::ustring text, id;
    row.get_value(0, text);
    row.get_value(1, id);
    entries.emplace_back(id, text);
  }
  return entries;
}

// Presses a button from the keyboard and waits for its clicked signal. A button activated that
// way reports the click only after its short pressed-look animation (a quarter second), later
// than click() of support/gui.hpp waits.
inline void press(Gtk::Button& button) {
  if (!button.is_sensitive()) return;
  bool clicked = false;
  auto watch = button.signal_clicked().connect([&] { clicked = true; });
  button.activate();
  const bool arrived = run_until([&] { return clicked; });
  watch.disconnect();
  if (!arrived) throw std::runtime_error("the button did not report a click");
}

// The user's way to the page: its widgets are realized only while it is shown.
inline void show_usb_page(KelvariWindow& window) {
  window.notebook->set_current_page(1);
  run_until_idle();
}

// Opens the image dialog with the browse button and chooses path in it.
inline void choose_image(KelvariWindow& window, const std::string& path) {
  press(*window.browse_button);
  if (!run_until([] { return file_chooser() != nullptr; })) throw std::runtime_error("the image dialog did not open");
  // The dialog loads the folder in the background; an answer given before it has finished
  // comes back without a file, as if the user had cancelled.
  Gtk::Window* chooser = file_chooser();
  run_until([&] { return chooser->get_mapped(); });
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser->gobj()),
                                      Gio::File::create_for_path(path)->get_parent()->gobj(), nullptr);
  G_GNUC_END_IGNORE_DEPRECATIONS
  const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  run_until([&] { return std::chrono::steady_clock::now() > settle; });
  choose_in_file_chooser(path);
  if (!run_until([&] { return window.iso_path == path; })) throw std::runtime_error("the image was not taken: " + path + " (chosen: " + window.iso_path + ")");
}

// lsblk never lists loop devices, so the test's own device is put into the target list by hand
// and chosen, as the user would choose a USB stick.
inline void choose_own_target(KelvariWindow& window, const LoopDevice& loop) {
  require_own_device(loop.path());
  window.usb_combo->append(loop.path(), loop.path() + " - test device");
  window.usb_combo->set_active_id(loop.path());
  run_until_idle();
}

}  // namespace kelvari::test
