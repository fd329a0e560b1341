// Windows that go away while a screen reader may be reading them. The toolkit publishes every
// window on the accessibility bus, and a client's questions about it (its place among the
// top-level windows, its children, their names) arrive on the main loop at any time: a window
// torn down in the middle of the program's own work (the end of a format, the next window
// replacing the last) can be asked about between its teardown steps. A retired window is taken
// out of sight at once, so that the toolkit no longer lists it, and destroyed only from an idle
// callback, after the questions already queued have been answered about a window that is whole.
// The object (and whatever its callbacks point to) stays alive until then.
#pragma once

#include <glibmm/main.h>
#include <gtkmm/window.h>

#include <memory>
#include <utility>

namespace kelvari {

// Hides the window now and destroys it once the main loop is idle. Nothing when it is empty.
template <typename W>
void retire(std::unique_ptr<W> window) {
  if (!window) return;
  window->set_visible(false);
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
