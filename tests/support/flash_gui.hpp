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

// (node, shown text) of every drive of the target list, in order, as the drop-down shows them
// (after its first entry, which chooses none).
inline std::vector<std::pair<std::string, std::string>> target_entries(UsbPage& page) {
  std::vector<std::pair<std::string, std::string>> entries;
  auto model = page.target_list().get_model();
  for (guint i = 1; model && i < model->get_n_items(); ++i) {
    auto item = std::dynamic_pointer_cast<Gtk::StringObject>(model->get_object(i));
    entries.emplace_back(i - 1 < page.offered().size() ? page.offered()[i - 1].id : "", item ? item->get_string() : "");
  }
  return entries;
}

// The user's way to the page: its widgets are realized only while it is shown.
inline void show_usb_page(KelvariWindow& window) {
  window.notebook().set_current_page(1);
  run_until_idle();
}

// The image as the dialog leaves it, for tests about what happens after the choice.
inline void take_image(KelvariWindow& window, const std::string& path) { window.usb().choose_image(path); }

// Opens the image dialog with the browse button and chooses path in it.
inline void choose_image(KelvariWindow& window, const std::string& path) {
  check_leaks_before_file_chooser();
  click(window.usb().browse_button());
  if (!run_until([] { return file_chooser() != nullptr; })) throw std::runtime_error("the image dialog did not open");
  choose_in_file_chooser(path);
  if (!run_until([&] { return window.usb().image_path() == path; }))
    throw std::runtime_error("the image was not taken: " + path + " (chosen: " + window.usb().image_path() + ")");
}

// The target list never offers loop devices, so the test's own device is put into it by hand
// and chosen, as the user would choose a USB stick.
inline void choose_own_target(KelvariWindow& window, const LoopDevice& loop) {
  require_own_device(loop.path());
  // The program has seen the device come (the target list itself never offers a loop device, so
  // what other programs' loop devices do meanwhile leaves the hand-made list alone).
  wait_for_rows(window, {loop.path()});
  wait_for_targets(window);
  auto targets = window.usb().offered();
  targets.push_back({loop.path(), loop.path() + " - test device"});
  window.usb().show_targets(targets);
  window.usb().choose_target(loop.path());
  run_until_idle();
}

}  // namespace kelvari::test
