// The modal window that pulses while an image is written to a drive. It cannot be closed by the
// user; the write's completion handler hides and destroys it.
#pragma once

#include <gtkmm/progressbar.h>
#include <gtkmm/window.h>

#include <string>

namespace kelvari {

class FlashProgressWindow : public Gtk::Window {
 public:
  // Only the target is shown; the image path is accepted for symmetry with the job.
  FlashProgressWindow(Gtk::Window& parent, const std::string& image, const std::string& target);
  ~FlashProgressWindow() override;

  Gtk::ProgressBar* progress_bar = nullptr;
  // Pulses the bar every 100 ms; it ends with the window.
  sigc::connection pulse_timer;
};

}  // namespace kelvari
