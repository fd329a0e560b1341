// Driving real windows in a test: the toolkit started once per process, the main loop run
// until nothing is pending, widgets found by their text or type, buttons clicked, "win" actions
// activated, and the alerts, file choosers and other toplevels the program opened read back.
#pragma once

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main_window.hpp"
#include "core/jobs.hpp"
#include "pages/disks_page.hpp"
#include "pages/usb_page.hpp"

namespace kelvari::test {

// Starts the toolkit (once per process). Returns false when there is no display.
bool gui_init();

// Runs the default main loop until nothing is pending, then a little longer for the display
// server's replies.
void run_until_idle();
// Runs the main loop until condition() holds or timeout_ms has passed; returns condition().
bool run_until(const std::function<bool()>& condition, int timeout_ms = 5000);

// Every widget below root (root excluded), depth first, in child order.
std::vector<Gtk::Widget*> descendants(Gtk::Widget& root);

template <typename T>
std::vector<T*> find_all(Gtk::Widget& root) {
  std::vector<T*> found;
  for (auto* widget : descendants(root))
    if (auto* typed = dynamic_cast<T*>(widget)) found.push_back(typed);
  return found;
}

// The text a button or check button shows: the text of its label, without markup and without
// the underscore that marks a mnemonic; empty when it shows no text.
std::string shown_label(Gtk::Widget& widget);

// Buttons that show exactly text; labels whose text (without markup) is exactly text.
std::vector<Gtk::Button*> find_buttons(Gtk::Widget& root, const std::string& text);
std::vector<Gtk::Label*> find_labels(Gtk::Widget& root, const std::string& text);
Gtk::Button& button(Gtk::Widget& root, const std::string& text);  // exactly one, or the test fails
Gtk::Label& label(Gtk::Widget& root, const std::string& text);

// Clicks a button as the user would (activation; nothing happens when it is insensitive).
void click(Gtk::Button& button);
// Activates "win.<name>" on the window; on the main window, returns once every row is labelled
// in the language in force.
void activate_action(Gtk::Widget& widget, const std::string& name);
// The menu's language entry for code (win.language('de')): false when the window has no such
// action. choose_language also waits, as activate_action does, until every row is relabelled.
bool language_action(Gtk::Widget& widget, const std::string& code);
void choose_language(Gtk::Widget& widget, const std::string& code);

// The visible toplevel windows other than `except`.
std::vector<Gtk::Window*> other_toplevels(const Gtk::Window* except = nullptr);

struct Alert {
  std::string heading;
  std::string detail;
  Gtk::Window* window;
};
// The alert dialogs that are open now, oldest first.
std::vector<Alert> alerts();
// Answers an open alert (of choose()) by clicking the button with this text.
void answer_alert(const Alert& alert, const std::string& button_text);
// Closes a window as its title bar or Escape would.
void close_window(Gtk::Window& window);
// Presses Enter in an alert: the default answer is chosen.
void press_enter(Gtk::Window& window);
// Presses Escape in a window: an alert is a GtkDialog underneath, whose "close" signal Escape is
// bound to; the program's own windows bind a shortcut. Whether the window took the key.
bool press_escape(Gtk::Window& window);

// The open file chooser of a Gtk::FileDialog (the toolkit's own dialog; the tests have no
// portal), or nullptr.
Gtk::Window* file_chooser();
// Chooses path in the open file chooser (a file for open, a folder for select_folder) and
// accepts; or cancels it.
void choose_in_file_chooser(const std::string& path);
void cancel_file_chooser();

// The labels of the main window's menu, in order.
std::vector<std::string> menu_labels(KelvariWindow& window);

// The window asks for a size that fits the smallest display the program supports (1024 by 768,
// as its metainfo says) and that is no smaller than what its content needs.
void expect_fits_smallest_display(Gtk::Window& window);

// Runs the main loop until the drive list has settled: a scan of the devices asked for no
// earlier than now has come back and no SMART answer is due. Other tests' devices coming and
// going start more scans meanwhile; they are not waited for. Throws when that takes longer
// than a user would wait.
void wait_for_drive_list(KelvariWindow& window);
// Waits until the drive list shows a row for each of nodes, the test's own devices: the list
// follows their hot-plug events however many events other programs cause meanwhile.
void wait_for_rows(KelvariWindow& window, const std::vector<std::string>& nodes);
// Rebuilds the drive list as the program does after an action (scan_disks) and waits for it.
void rescan(KelvariWindow& window);

// Opens the format window as a row's Format button does (listed: what the row showed) and waits
// until the device has been read: the window is open, or an alert says why not.
void open_format_window_and_wait(KelvariWindow& window, const std::string& device,
                                 const std::optional<DeviceTags>& listed = std::nullopt);

// Waits until the target list's last fill (the Refresh button, the first fill) has come back.
void wait_for_targets(KelvariWindow& window);

// Destroys every toplevel window that is still open.
void destroy_toplevels();

// A test with a real main window: skips without a display, starts the toolkit, resets the
// language to German and builds a fresh KelvariWindow, shown, with its drive list settled,
// before the test body runs.
class GuiTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  KelvariWindow& window() { return *window_; }
  // Builds the main window (again); SetUp does this once.
  void open_window();

  // The application's job layer, as main() owns it: it outlives the window.
  JobLayer jobs_;
  std::unique_ptr<KelvariWindow> window_;
};

}  // namespace kelvari::test
