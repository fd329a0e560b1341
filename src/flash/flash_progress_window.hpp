// The modal window that shows a running image write: the step (writing, flushing buffers,
// verifying), the step's fraction, the amount, speed and time left. It reads the job's monitor
// on a timer of its own and cannot be closed by the user; the write's completion handler hides
// and destroys it.
#pragma once

#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>

#include "flash/flash_job.hpp"

namespace kelvari {

class FlashProgressWindow : public Gtk::Window {
 public:
  FlashProgressWindow(Gtk::Window& parent, const std::string& target, std::shared_ptr<const WriteMonitor> monitor);
  ~FlashProgressWindow() override;

  // Shows what the monitor holds now.
  void show_progress();

  Gtk::Label* step_label = nullptr;
  Gtk::ProgressBar* progress_bar = nullptr;
  Gtk::Label* details_label = nullptr;
  // Calls show_progress every 100 ms (and pulses the bar while the buffers are flushed, whose
  // length nobody knows); it ends with the window.
  sigc::connection update_timer;

 private:
  std::shared_ptr<const WriteMonitor> monitor_;
};

}  // namespace kelvari
