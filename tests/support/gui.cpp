/*
 * Drives the program's windows from the test's own thread by turning the default main loop by
 * hand. Clicks, key presses and closings end in run_until_idle, so the handlers they queue have
 * run when the helper returns. Work in the background is awaited by polling a condition with
 * run_until, and the waits for the drive list, its rows and the target list throw when their time
 * is up. GuiTest builds on this: SetUp starts the toolkit and opens a KelvariWindow whose lists
 * have settled, and TearDown drops it before destroying the toplevels that are left.
 */
#include "support/gui.hpp"

#include "format/format_window.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "core/texts.hpp"
#include "inventory/drive_probes.hpp"
#include "support/inventory_rows.hpp"
#include "ui/result_window.hpp"

namespace kelvari::test {

bool gui_init() {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return false;
  // A static local is initialised on the first call only, so later calls find the application
  // already registered.
  static Glib::RefPtr<Gtk::Application> app = [] {
    // The program's g_application_run names it after its argv[0]; the tests never call it. The
    // file chooser records a chosen file among the recently used ones only under a name, and
    // warns without one.
    Glib::set_prgname("kelvari");
    // NON_UNIQUE keeps a test process from deferring to another one that runs under the same id.
    auto created = Gtk::Application::create("de.norbelt.kelvari.tests", Gio::Application::Flags::NON_UNIQUE);
    // Registering runs the application's startup, which sets GTK up without a call of run().
    created->register_application();
    return created;
  }();
  return static_cast<bool>(app);
}

void run_until_idle() {
  auto context = Glib::MainContext::get_default();
  // An empty queue does not prove rest, as replies of the display server may still be on their
  // way. Three rounds drain the queue and pause 10 ms each, and a last drain takes what arrived in
  // the final pause.
  for (int round = 0; round < 3; ++round) {
    while (context->pending()) context->iteration(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  while (context->pending()) context->iteration(false);
}

bool run_until(const std::function<bool()>& condition, int timeout_ms) {
  auto context = Glib::MainContext::get_default();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // The condition is tested before the deadline, so one that already holds succeeds even with a
  // timeout of 0.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // iteration(false) does not block, so the deadline is looked at again soon; the short sleep
    // keeps an empty queue from turning into a busy loop.
    if (context->pending())
      context->iteration(false);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // True means that the condition held before this last run of the loop, which may still change
  // things.
  run_until_idle();
  return true;
}

std::vector<Gtk::Widget*> descendants(Gtk::Widget& root) {
  std::vector<Gtk::Widget*> found;
  for (auto* child = root.get_first_child(); child; child = child->get_next_sibling()) {
    // A child goes in before its own descendants: a root holding A, which holds B, and then C
    // gives A, B, C. The pointers are borrowed and last only as long as the widgets.
    found.push_back(child);
    auto below = descendants(*child);
    found.insert(found.end(), below.begin(), below.end());
  }
  return found;
}

std::string shown_label(Gtk::Widget& widget) {
  // Where a widget holds several labels, the first in depth-first order counts.
  const auto labels = find_all<Gtk::Label>(widget);
  return labels.empty() ? std::string() : std::string(labels.front()->get_text());
}

std::vector<Gtk::Button*> find_buttons(Gtk::Widget& root, const std::string& text) {
  std::vector<Gtk::Button*> found;
  for (auto* b : find_all<Gtk::Button>(root))
    if (shown_label(*b) == text) found.push_back(b);
  return found;
}

std::vector<Gtk::Label*> find_labels(Gtk::Widget& root, const std::string& text) {
  std::vector<Gtk::Label*> found;
  for (auto* l : find_all<Gtk::Label>(root))
    if (l->get_text() == text) found.push_back(l);
  return found;
}

Gtk::Button& button(Gtk::Widget& root, const std::string& text) {
  auto found = find_buttons(root, text);
  // Several matches throw just as none does, so a test cannot act on an arbitrary one of two
  // buttons with the same text.
  if (found.size() != 1) throw std::runtime_error("expected one button \"" + text + "\", found " + std::to_string(found.size()));
  return *found.front();
}

Gtk::Label& label(Gtk::Widget& root, const std::string& text) {
  auto found = find_labels(root, text);
  if (found.size() != 1) throw std::runtime_error("expected one label \"" + text + "\", found " + std::to_string(found.size()));
  return *found.front();
}

void click(Gtk::Button& b) {
  // What a pointer click ends in. (Activating a button from the keyboard emits clicked only
  // after its pressed look has shown for a quarter second, and only once it is realized.)
  if (b.is_sensitive()) g_signal_emit_by_name(b.gobj(), "clicked");
  run_until_idle();
}

void activate_action(Gtk::Widget& widget, const std::string& name) {
  if (!widget.activate_action("win." + name)) throw std::runtime_error("no action win." + name);
  run_until_idle();
  // A language switch relabels the rows off screen over the next frames.
  if (auto* main = dynamic_cast<KelvariWindow*>(&widget))
    if (!run_until([main] { return !main->disks().relabelling(); }, 10000))
      throw std::runtime_error("the drive list's rows were not relabelled");
}

// Only activates, without turning the main loop, so a caller can act before queued work has run.
bool language_action(Gtk::Widget& widget, const std::string& code) {
  return widget.activate_action("win.language", Glib::Variant<Glib::ustring>::create(code));
}

void choose_language(Gtk::Widget& widget, const std::string& code) {
  if (!language_action(widget, code)) throw std::runtime_error("no action win.language");
  run_until_idle();
  if (auto* main = dynamic_cast<KelvariWindow*>(&widget))
    if (!run_until([main] { return !main->disks().relabelling(); }, 10000))
      throw std::runtime_error("the drive list's rows were not relabelled");
}

// The toolkit lists hidden windows too, hence the test for visibility. The main window is among
// the results unless it is passed as except.
std::vector<Gtk::Window*> other_toplevels(const Gtk::Window* except) {
  std::vector<Gtk::Window*> found;
  for (auto* w : Gtk::Window::list_toplevels())
    if (w != except && w->get_visible()) found.push_back(w);
  return found;
}

// An alert is either the toolkit's message dialog or a ResultWindow; other toplevels are passed
// over. The window pointer is borrowed, so fetch the alerts again once one of them has been
// answered.
std::vector<Alert> alerts() {
  std::vector<Alert> found;
  for (auto* w : other_toplevels()) {
    if (auto* dialog = dynamic_cast<Gtk::MessageDialog*>(w)) {
      found.push_back({dialog->property_text().get_value(), dialog->property_secondary_text().get_value(), w});
    } else if (auto* result = dynamic_cast<ResultWindow*>(w)) {
      found.push_back({result->heading(), result->detail(), w});
    }
  }
  return found;
}

void answer_alert(const Alert& alert, const std::string& button_text) {
  click(button(*alert.window, button_text));
}

void close_window(Gtk::Window& window) {
  window.close();
  run_until_idle();
}

void press_enter(Gtk::Window& window) {
  // This is the signal a window's Enter key is bound to, so the default widget is activated
  // without a key event.
  g_signal_emit_by_name(window.gobj(), "activate-default");
  run_until_idle();
}

bool press_escape(Gtk::Window& window) {
  bool handled = false;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  const bool dialog = GTK_IS_DIALOG(window.gobj());
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (dialog) {
    // The signal returns nothing, so a dialog counts as having taken the key whatever it does with
    // it.
    g_signal_emit_by_name(window.gobj(), "close");
    handled = true;
  } else {
    // A window of the program's own binds Escape itself (run_on_escape): the shortcut is
    // activated as the toolkit does when the key comes.
    auto trigger = gtk_keyval_trigger_new(GDK_KEY_Escape, GdkModifierType(0));
    auto controllers = window.observe_controllers();
    // The window may be gone once the shortcut ran: nothing of it is asked after that.
    for (guint i = 0; !handled && i < controllers->get_n_items(); ++i) {
      auto* controller = GTK_IS_SHORTCUT_CONTROLLER(controllers->get_object(i)->gobj())
                             ? GTK_SHORTCUT_CONTROLLER(controllers->get_object(i)->gobj())
                             : nullptr;
      if (!controller) continue;
      GListModel* shortcuts = G_LIST_MODEL(controller);
      // Both loop conditions test handled first, so neither list is read again after a successful
      // activation.
      for (guint j = 0; !handled && j < g_list_model_get_n_items(shortcuts); ++j) {
        // g_list_model_get_item hands over a reference, released below; it keeps the shortcut
        // alive even if its action destroys the window.
        auto* shortcut = GTK_SHORTCUT(g_list_model_get_item(shortcuts, j));
        // Triggers are compared by content, so a newly made Escape trigger without modifiers finds
        // the binding. When the action declines, the search goes on.
        if (gtk_shortcut_trigger_equal(gtk_shortcut_get_trigger(shortcut), trigger))
          handled = gtk_shortcut_action_activate(gtk_shortcut_get_action(shortcut), GTK_SHORTCUT_ACTION_EXCLUSIVE,
                                                 GTK_WIDGET(window.gobj()), nullptr);
        g_object_unref(shortcut);
      }
    }
    g_object_unref(trigger);
  }
  run_until_idle();
  return handled;
}

Gtk::Window* file_chooser() {
  // Recognised by the interface of the underlying C object, whatever C++ class wraps it.
  for (auto* w : other_toplevels())
    if (GTK_IS_FILE_CHOOSER(w->gobj())) return w;
  return nullptr;
}

void choose_in_file_chooser(const std::string& path) {
  auto* chooser = file_chooser();
  if (!chooser) throw std::runtime_error("no file chooser is open");
  // The chooser loads folders in the background: an answer given before it is shown and has
  // loaded the folder comes back without a file, as if the user had cancelled.
  run_until([&] { return chooser->get_mapped(); });
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  auto file = Gio::File::create_for_path(path);
  GtkFileChooser* c = GTK_FILE_CHOOSER(chooser->gobj());
  // Opening or saving /tmp/a/b.img sets the folder /tmp/a and then the file or the name b.img;
  // choosing the folder /tmp/a sets only that folder.
  const bool folder_mode = gtk_file_chooser_get_action(c) == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  // A folder chooser standing in a folder with nothing selected answers with that folder;
  // selecting the folder inside its parent would race with the loading of the parent.
  gtk_file_chooser_set_current_folder(c, (folder_mode ? file : file->get_parent())->gobj(), nullptr);
  const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  // The condition is just the passing of 300 ms. Waiting in run_until keeps the main loop turning
  // so that the folder can load, which a plain sleep would hold up.
  run_until([&] { return std::chrono::steady_clock::now() > settled; });
  if (gtk_file_chooser_get_action(c) == GTK_FILE_CHOOSER_ACTION_SAVE)
    gtk_file_chooser_set_current_name(c, file->get_basename().c_str());
  else if (!folder_mode)
    gtk_file_chooser_set_file(c, file->gobj(), nullptr);
  gtk_dialog_response(GTK_DIALOG(chooser->gobj()), GTK_RESPONSE_ACCEPT);
  G_GNUC_END_IGNORE_DEPRECATIONS
  run_until_idle();
}

void cancel_file_chooser() {
  // No wait for the folder here: a cancelled chooser has no file to deliver.
  auto* chooser = file_chooser();
  if (!chooser) throw std::runtime_error("no file chooser is open");
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_dialog_response(GTK_DIALOG(chooser->gobj()), GTK_RESPONSE_CANCEL);
  G_GNUC_END_IGNORE_DEPRECATIONS
  run_until_idle();
}

std::vector<std::string> menu_labels(KelvariWindow& window) {
  std::vector<std::string> labels;
  auto model = window.menu().get_menu_model();
  // Walks the top level of the model only, not the entries inside a submenu or section. Without a
  // model the result is empty.
  for (int i = 0; model && i < model->get_n_items(); ++i) {
    Glib::VariantBase value = model->get_item_attribute(i, Gio::MenuModel::Attribute::LABEL, Glib::VariantType("s"));
    labels.push_back(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(value).get());
  }
  return labels;
}

void expect_fits_smallest_display(Gtk::Window& window) {
  int width = 0, height = 0;
  window.get_default_size(width, height);
  EXPECT_GT(width, 0);
  EXPECT_GT(height, 0);
  EXPECT_LE(width, 1024);
  EXPECT_LE(height, 768);
  auto* child = window.get_child();
  // A failed ASSERT leaves this function only; the calling test goes on with the failure recorded.
  ASSERT_NE(child, nullptr);
  int minimum_width = 0, natural = 0, baseline = 0, natural_baseline = 0;
  child->measure(Gtk::Orientation::HORIZONTAL, -1, minimum_width, natural, baseline, natural_baseline);
  int minimum_height = 0;
  // Measured for the default width, because wrapped text needs more height the narrower it gets.
  child->measure(Gtk::Orientation::VERTICAL, width, minimum_height, natural, baseline, natural_baseline);
  EXPECT_LE(minimum_width, 1024);
  EXPECT_LE(minimum_height, 768);
}

void destroy_toplevels() {
  // list_toplevels returns a vector of its own, so destroying windows does not disturb the loop.
  for (auto* w : Gtk::Window::list_toplevels()) w->destroy();
  run_until_idle();
}

void wait_for_drive_list(KelvariWindow& window) {
  DisksPage& page = window.disks();
  // Read once, before the wait, to fix the goal: with 3 scans asked for and 2 landed it waits for
  // the third, even if a fourth is requested meanwhile.
  const unsigned asked = page.scans().asked();
  if (!run_until([&] { return page.scans().landed_scans() >= asked && page.probes().pending() == 0; }, 20000))
    throw std::runtime_error("the drive list did not settle within 20 s");
  run_until_idle();
}

void wait_for_rows(KelvariWindow& window, const std::vector<std::string>& nodes) {
  const auto all_shown = [&] {
    // All nodes must be listed at the same moment; an empty list of nodes holds at once.
    return std::all_of(nodes.begin(), nodes.end(), [&](const std::string& node) { return has_row(window, node); });
  };
  if (!run_until(all_shown, 20000)) throw std::runtime_error("the drive list did not show the test's devices within 20 s");
  run_until_idle();
}

void rescan(KelvariWindow& window) {
  // The scan is requested first, since the wait takes its goal from the scans asked for when it
  // starts.
  window.disks().scan_disks();
  wait_for_drive_list(window);
}

void open_format_window_and_wait(KelvariWindow& window, const std::string& device,
                                 const std::optional<DeviceTags>& listed) {
  // Both values are noted before the request, as the outcome shows only as a change: another
  // window pointer, or more alerts than before. An alert that was already open is thus not taken
  // for the answer.
  const FormatWindow* before = window.disks().format_window();
  const std::size_t alerts_before = alerts().size();
  window.disks().open_format_window(device, listed);
  if (!run_until([&] { return window.disks().format_window() != before || alerts().size() > alerts_before; }, 20000))
    throw std::runtime_error("neither the format window nor an alert came for " + device);
  run_until_idle();
}

void wait_for_targets(KelvariWindow& window) {
  if (!run_until([&] { return !window.usb().refreshing(); }, 20000))
    throw std::runtime_error("the target list was not read within 20 s");
  run_until_idle();
}

void GuiTest::SetUp() {
  // GTEST_SKIP returns from SetUp, so no window is built and the test body does not run.
  if (!gui_init()) GTEST_SKIP() << "needs a display (the gui tests run under tools/with-display)";
  set_language(german);  // as at every start
  open_window();
}

void GuiTest::open_window() {
  // Without this the new window would be built while the former one still exists, as the
  // assignment frees the old one last.
  window_.reset();
  window_ = std::make_unique<KelvariWindow>(jobs_);
  window_->present();
  // The probes of the first scan are done before a test changes PATH for its stand-ins.
  wait_for_drive_list(*window_);
  wait_for_targets(*window_);
}

void GuiTest::TearDown() {
  // The window goes through its owner first; what is destroyed after it are leftovers such as open
  // alerts, which the next test's alerts() would otherwise find.
  window_.reset();
  destroy_toplevels();
}

}  // namespace kelvari::test
