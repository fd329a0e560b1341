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

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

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

// Alerts and the file chooser have buttons with underlined labels. GTK hands the list of a
// widget's mnemonic labels to the accessibility layer, which frees it; with no accessibility
// backend at all (GTK_A11Y=none, as tools/with-display sets it) nobody does, and the leak check
// of the sanitizer build reports every alert. GTK's own test backend takes the list. Called
// before the toolkit starts (each test is a process of its own).
inline void use_test_accessibility() { setenv("GTK_A11Y", "test", 1); }

// GTK's file chooser leaks a GFileInfo for every component of the folder it shows. GLib is
// built without frame pointers, so LeakSanitizer's reports of those end in g_malloc and no
// suppression can tell them from ours. A test that drives the chooser therefore has the leak
// check made now, before the chooser opens, instead of at the end; the sanitizer's other checks
// stay on for the rest of the test. No effect in other builds.
inline void check_leaks_before_file_chooser() {
#if defined(__SANITIZE_ADDRESS__)
  __lsan_do_leak_check();
#endif
}

// The image as the dialog leaves it, for tests about what happens after the choice.
inline void take_image(KelvariWindow& window, const std::string& path) {
  window.iso_path = path;
  window.iso_label->set_text(path);
  window.apply_flash_button_rule();
}

// Opens the image dialog with the browse button and chooses path in it.
inline void choose_image(KelvariWindow& window, const std::string& path) {
  check_leaks_before_file_chooser();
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
