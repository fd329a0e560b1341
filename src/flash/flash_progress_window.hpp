// The progress window of a running image write: the step (writing, flushing buffers, verifying),
// the step's fraction, the amount, speed and time left. It reads the job's monitor on a timer of
// its own; the write's completion handler hides and destroys it.
#pragma once

#include <memory>
#include <string>

#include "flash/flash_job.hpp"
#include "ui/job_window.hpp"

namespace kelvari {

class FlashProgressWindow : public JobWindow {
 public:
  FlashProgressWindow(Gtk::Window& parent, const std::string& target, std::shared_ptr<const WriteMonitor> monitor);
  ~FlashProgressWindow() override;

  // Shows what the monitor holds now.
  void show_progress();
  void relabel() override;

  // Calls show_progress every 100 ms; it ends with the window.
  sigc::connection update_timer;

 private:
  std::shared_ptr<const WriteMonitor> monitor_;
  std::string target_;
};

}  // namespace kelvari
