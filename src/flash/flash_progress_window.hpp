// The progress window of a running image write: the step (writing, flushing buffers, verifying),
// the step's fraction, the amount, speed and time left, from the job's reports as the job layer
// hands them over. The write's completion handler hides and destroys it.
#pragma once

#include <string>

#include "flash/image_writer.hpp"
#include "ui/job_window.hpp"

namespace kelvari {

class FlashProgressWindow : public JobWindow {
 public:
  FlashProgressWindow(Gtk::Window& parent, const std::string& target);

  // Shows where the write stands; the texts are made now, and again by relabel().
  void show_progress(const WriteProgress& progress);
  void relabel() override;

 private:
  WriteProgress progress_;
  std::string target_;
};

}  // namespace kelvari
