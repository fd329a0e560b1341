// Driving the bootable-USB page in a test: the entries of the target list, the image chosen
// through the real file dialog, and a loop device of the test offered as the target.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "support/gui.hpp"
#include "support/loop_device.hpp"
#include "support/toolkit_leaks.hpp"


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

// The user's way to the page: its widgets are realized only while it is shown.
inline void show_usb_page(KelvariWindow& window) {
  window.notebook->set_current_page(1);
  run_until_idle();
}

// The image as the dialog leaves it, for tests about what happens after the choice.
inline void take_image(KelvariWindow& window, const std::string& path) {
  window.iso_path = path;
  window.show_image_path();
  window.apply_flash_button_rule();
}

// Opens the image dialog with the browse button and chooses path in it.
inline void choose_image(KelvariWindow& window, const std::string& path) {
  check_leaks_before_file_chooser();
  click(*window.browse_button);
  if (!run_until([] { return file_chooser() != nullptr; })) throw std::runtime_error("the image dialog did not open");
  choose_in_file_chooser(path);
  if (!run_until([&] { return window.iso_path == path; }))
    throw std::runtime_error("the image was not taken: " + path + " (chosen: " + window.iso_path + ")");
}

// The target list never offers loop devices, so the test's own device is put into it by hand
// and chosen, as the user would choose a USB stick.
inline void choose_own_target(KelvariWindow& window, const LoopDevice& loop) {
  require_own_device(loop.path());
  window.usb_combo->append(loop.path(), loop.path() + " - test device");
  window.usb_combo->set_active_id(loop.path());
  run_until_idle();
}

}  // namespace kelvari::test
