// The progress windows of long work (a format, an image write): modal over the window the work
// was started from, and impossible to close while the work runs, since stopping it half-way
// would leave the drive half done.
#pragma once

#include <gtkmm/window.h>

namespace kelvari {

inline void make_job_window(Gtk::Window& window, Gtk::Window& parent, int width, int height) {
  window.set_default_size(width, height);
  window.set_transient_for(parent);
  window.set_modal(true);
  window.set_deletable(false);
  // Without a close button a window manager's close (Alt+F4 and the like) can still ask.
  window.signal_close_request().connect([] { return true; }, false);
}

}  // namespace kelvari
