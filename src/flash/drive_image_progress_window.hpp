// The progress window of a drive being saved as an image: reading the drive (the fraction, the
// amount, speed and time left), flushing the file and comparing it with the drive, from the
// job's reports as the job layer hands them over, and a Stop button, since only the drive is
// read and stopping leaves nothing behind but a removed file. The drive image window opens it
// while its job runs and destroys it when the job has ended.
#pragma once

#include <gtkmm/button.h>

#include <functional>
#include <string>

#include "flash/image_writer.hpp"
#include "ui/job_window.hpp"

namespace kelvari {

class DriveImageProgressWindow : public JobWindow {
 public:
  // on_stop runs when Stop is pressed (once: the button then waits for the job to end).
  DriveImageProgressWindow(Gtk::Window& parent, const std::string& drive, const std::string& file,
                           std::function<void()> on_stop);

  // Shows where the job stands; the texts are made now, and again by relabel().
  void show_progress(const WriteProgress& progress);
  void relabel() override;

  Gtk::Button& stop_button() { return stop_button_; }

 private:
  std::string intro() const;

  std::string drive_, file_;
  WriteProgress progress_;
  Gtk::Button stop_button_;
};

}  // namespace kelvari
