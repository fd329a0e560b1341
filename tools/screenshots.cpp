// Opens Kelvari's main window and saves pictures of both notebook pages, in German and in
// English, as PNG files in the directory given as the first argument (disks-de.png, usb-de.png,
// disks-en.png, usb-en.png), and of the boot check's window once it has tried every line
// (boot-check-en.png); given a device as the second argument, also of the format window opened
// for it (format-en.png). Used by `tools/dev run` when there is no display to show the
// window on; it runs under a virtual X server.
//
// A picture is taken once the drive list has settled (the scan has landed and every drive has
// given its SMART answer) and has stayed so for a moment, and once the window has drawn a
// whole frame since it last changed. A drive list without rows is saved, but the program then
// stops with a non-zero status: a picture of an empty list shows nothing of the program.
#include <gtkmm.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main_window.hpp"
#include "boot/boot_check_window.hpp"
#include "format/format_window.hpp"
#include "inventory/probes.hpp"
#include "pages/boot_summary.hpp"
#include "pages/disks_page.hpp"

namespace {

// Everything this program asks of the main window, each in one place.
bool settled(kelvari::KelvariWindow& window) { return window.disks().settled(); }
std::size_t row_count(kelvari::KelvariWindow& window) { return window.disks().partitions().size(); }
// The drive list's pictures show every drive of the demonstration, each with its heading: taller
// than the window opens, which fits the smallest display.
void show_page(kelvari::KelvariWindow& window, int page) {
  static int opened_width = 0, opened_height = 0;
  if (!opened_width) window.get_default_size(opened_width, opened_height);
  window.set_default_size(opened_width, page == 0 ? std::max(opened_height, 1040) : opened_height);
  window.notebook().set_current_page(page);
}
void use_language(kelvari::KelvariWindow& window, bool english) {
  window.activate_action(english ? "win.lang_en" : "win.lang_de");
}
// Asks the drive list to open the format window for the device; it opens once the device has
// been read.
void open_format(kelvari::KelvariWindow& window, const std::string& device) { window.disks().open_format_window(device); }
// The format window the drive list holds, or null.
Gtk::Window* format_window_of(kelvari::KelvariWindow& window) { return window.disks().format_window(); }
// Opens the boot check as its menu entry does; the check starts at once.
void open_boot_check(kelvari::KelvariWindow& window) { window.activate_action("win.check_boot"); }
kelvari::BootCheckWindow* boot_check_of(kelvari::KelvariWindow& window) { return window.disks().boot_summary().window(); }
bool boot_check_done(kelvari::BootCheckWindow& check) { return check.result().has_value() && !check.running(); }

using Clock = std::chrono::steady_clock;

// How long the list must stay settled before a picture: a hot-plug event of a device attached
// just before the start, arriving late, starts another scan.
constexpr auto quiet_time = std::chrono::milliseconds(500);
// Per step, for a busy machine and a slow drive's SMART answer.
constexpr auto step_limit = std::chrono::seconds(120);

// True once cond has held at every poll for quiet_time.
std::function<bool()> steadily(std::function<bool()> cond) {
  auto since = std::make_shared<std::optional<Clock::time_point>>();
  return [cond = std::move(cond), since] {
    if (!cond()) {
      since->reset();
      return false;
    }
    if (!*since) *since = Clock::now();
    return Clock::now() - **since >= quiet_time;
  };
}

// Whether some label on screen inside widget reads as still waiting for an answer ("…"); a
// drop-down's hidden search field says "Search…" all along.
bool shows_pending(Gtk::Widget& widget) {
  for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
    if (auto* label = dynamic_cast<Gtk::Label*>(child);
        label && label->get_mapped() && label->get_text().raw().ends_with(kelvari::health_pending)) {
      return true;
    }
    if (shows_pending(*child)) return true;
  }
  return false;
}

bool save_png(Gtk::Window& window, const std::string& path) {
  GtkWidget* widget = GTK_WIDGET(window.gobj());
  const int width = gtk_widget_get_width(widget);
  const int height = gtk_widget_get_height(widget);
  GdkPaintable* paintable = gtk_widget_paintable_new(widget);
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable, snapshot, width, height);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  bool saved = false;
  if (node) {
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    GdkTexture* texture = gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(widget)), node, &bounds);
    saved = gdk_texture_save_to_png(texture, path.c_str());
    g_object_unref(texture);
    gsk_render_node_unref(node);
  }
  g_object_unref(paintable);
  return saved;
}

// What comes after a step: the next one, the one before it again, or the end of the run (the
// step has said why).
enum class Then { next, again, stop };

// One step of the run: it waits until ready() holds, then act() does it.
struct Step {
  std::string waiting_for;
  std::function<bool()> ready;
  std::function<Then()> act;
};

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2 && argc != 3) {
    std::cerr << "usage: kelvari-screenshots DIRECTORY [DEVICE]\n";
    return 2;
  }
  const std::string dir = argv[1];
  const std::string format_device = argc == 3 ? argv[2] : "";
  int status = 0;
  kelvari::JobLayer jobs;
  auto app = Gtk::Application::create(std::string(kelvari::application_id) + ".screenshots",
                                      Gio::Application::Flags::NON_UNIQUE);
  std::unique_ptr<kelvari::KelvariWindow> window;
  Gtk::Window* format_window = nullptr;
  kelvari::BootCheckWindow* boot_check = nullptr;
  std::vector<Step> steps;

  auto fail = [&](const std::string& why) {
    std::cerr << "kelvari-screenshots: " << why << "\n";
    status = 1;
    return Then::stop;
  };
  auto save = [&](Gtk::Window& shown, const std::string& name) {
    const std::string path = dir + "/" + name + ".png";
    if (!save_png(shown, path)) return fail("could not save " + path);
    std::cout << path << "\n";
    return Then::next;
  };
  // ready() once widget has drawn a whole frame after this is called: the second tick of its
  // frame clock comes after the layout and paint of the first.
  auto after_a_frame = [](Gtk::Widget& widget) {
    auto ticks = std::make_shared<int>(0);
    widget.queue_draw();
    widget.add_tick_callback([ticks](const Glib::RefPtr<Gdk::FrameClock>&) { return ++*ticks < 2; });
    return [ticks] { return *ticks >= 2; };
  };
  // Set by a step's act for the ready() of the next.
  std::function<bool()> drawn;

  auto language = [&](bool english) {
    steps.push_back({"the window", [] { return true; }, [&, english] {
                       use_language(*window, english);
                       return Then::next;
                     }});
  };
  auto shot = [&](const std::string& name, int page) {
    steps.push_back({"the drive list to settle", steadily([&] { return settled(*window); }), [&, page] {
                       show_page(*window, page);
                       drawn = after_a_frame(*window);
                       return Then::next;
                     }});
    steps.push_back({"the window to draw " + name, [&] { return drawn(); }, [&, name, page] {
                       // A scan that began while the page was drawn may change the rows: wait
                       // for it and draw again.
                       if (!settled(*window)) return Then::again;
                       if (save(*window, name) == Then::stop) return Then::stop;
                       if (page == 0 && row_count(*window) == 0) {
                         return fail("the drive list in " + dir + "/" + name +
                                     ".png has no rows: the window found no block device to list");
                       }
                       return Then::next;
                     }});
  };
  language(false);
  shot("disks-de", 0);
  shot("usb-de", 1);
  language(true);
  shot("disks-en", 0);
  shot("usb-en", 1);
  steps.push_back({"the drive list to settle", steadily([&] { return settled(*window); }), [&] {
                     show_page(*window, 0);
                     open_boot_check(*window);
                     boot_check = boot_check_of(*window);
                     return boot_check ? Then::next : fail("the boot check did not open");
                   }});
  // Every line is tried by a real mount first.
  steps.push_back({"the boot check to try every line",
                   [&] { return boot_check->get_mapped() && boot_check_done(*boot_check); }, [&] {
                     drawn = after_a_frame(*boot_check);
                     return Then::next;
                   }});
  steps.push_back({"the boot check to draw", [&] { return drawn(); }, [&] {
                     const Then then = save(*boot_check, "boot-check-en");
                     // The next window is modal too.
                     boot_check->close();
                     return then;
                   }});
  if (!format_device.empty()) {
    steps.push_back({"the drive list to settle", steadily([&] { return settled(*window); }), [&] {
                       show_page(*window, 0);
                       open_format(*window, format_device);
                       return Then::next;
                     }});
    steps.push_back({"the format window to open for " + format_device,
                     [&] { return format_window_of(*window) != nullptr; }, [&] {
                       format_window = format_window_of(*window);
                       return Then::next;
                     }});
    // The window's health line shows "…" until smartctl has answered.
    steps.push_back({"the format window to show the drive's health",
                     [&] { return format_window->get_mapped() && !shows_pending(*format_window); }, [&] {
                       drawn = after_a_frame(*format_window);
                       return Then::next;
                     }});
    steps.push_back({"the format window to draw", [&] { return drawn(); }, [&] { return save(*format_window, "format-en"); }});
  }

  app->signal_activate().connect([&] {
    window = std::make_unique<kelvari::KelvariWindow>(jobs);
    app->add_window(*window);
    window->present();
    auto next = std::make_shared<std::size_t>(0);
    auto started = std::make_shared<Clock::time_point>(Clock::now());
    Glib::signal_timeout().connect(
        [&, next, started] {
          Step& step = steps[*next];
          if (!step.ready()) {
            if (Clock::now() - *started < step_limit) return true;
            fail("gave up waiting for " + step.waiting_for + " after " +
                 std::to_string(std::chrono::duration_cast<std::chrono::seconds>(step_limit).count()) + " s");
            app->quit();
            return false;
          }
          const Then then = step.act();
          if (then == Then::stop) {
            app->quit();
            return false;
          }
          // Going back keeps the clock: the limit covers the picture's steps together.
          if (then == Then::again) {
            --*next;
          } else {
            ++*next;
            *started = Clock::now();
          }
          if (*next < steps.size()) return true;
          app->quit();
          return false;
        },
        50);
  });
  const int run_status = app->run(1, argv);
  window.reset();
  return status != 0 ? status : run_status;
}
