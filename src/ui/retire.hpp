// Windows that go away while a screen reader may be reading them. The toolkit publishes every
// window on the accessibility bus, and a client's questions about the application's windows
// arrive on the main loop at any time. GTK 4.18 answers a question for the window at an index
// past the windows shown (a reader that counted the windows before one of them went) with the
// newest window it still keeps, shown or not; a hidden window has no object on the bus, and the
// answer carries a NULL object path, which crashes the program (docs/toolkit/README.md). A window
// that goes out of sight is therefore also taken out of the toolkit's list of windows at once,
// before the main loop turns again (withdraw). Its widgets stay alive with the object, so that
// the code that holds it (its owner, a callback still due) can go on using them; the object is
// destroyed by its owner, or from an idle callback when it is retired.
#pragma once

#include <glib-object.h>
#include <glibmm/main.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <utility>

namespace kelvari {

// Hides the window and takes it out of the toolkit's list of windows now; it cannot be shown
// again. Its content stays alive until the window object is destroyed, and setting its texts
// still works. Nothing when it has been withdrawn before.
inline void withdraw(Gtk::Window& window) {
  window.set_visible(false);
  if (Gtk::Widget* content = window.get_child()) {
    // The window's last reference (the object's own) takes the content with it.
    g_object_set_data_full(G_OBJECT(window.gobj()), "kelvari-withdrawn-content", g_object_ref(content->gobj()),
                           g_object_unref);
    window.unset_child();
  }
  window.destroy();
}

// Closing the window (its title bar's button, the window manager) withdraws it, unless stays
// says that it must stay for now (work of its own under way).
inline void withdraw_when_closed(Gtk::Window& window, std::function<bool()> stays = {}) {
  window.signal_close_request().connect(
      [&window, stays = std::move(stays)] {
        if (!stays || !stays()) withdraw(window);
        return true;
      },
      false);
}

// Withdraws the window now and destroys the object once the main loop is idle. Nothing when it
// is empty.
template <typename W>
void retire(std::unique_ptr<W> window) {
  if (!window) return;
  withdraw(*window);
  Glib::signal_idle().connect_once([held = window.release()] { delete held; });
}

// Puts next in holder's place and retires the window held before, if any. next is built before
// the old one goes.
template <typename W>
void replace_window(std::unique_ptr<W>& holder, std::unique_ptr<W> next) {
  std::unique_ptr<W> old = std::exchange(holder, std::move(next));
  retire(std::move(old));
}

}  // namespace kelvari
