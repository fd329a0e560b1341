/*
 * Shows how far a drive image job has come and passes a press of Stop on to the window's owner.
 * show_progress() keeps the newest report in progress_, so relabel() can make all texts again from
 * it in another language. The constructor calls relabel() too, which fills the title, intro,
 * button and progress before a first report.
 */
#include "flash/drive_image_progress_window.hpp"

#include <filesystem>

#include "core/texts.hpp"
#include "flash/flash_texts.hpp"

namespace kelvari {

DriveImageProgressWindow::DriveImageProgressWindow(Gtk::Window& parent, const std::string& drive,
                                                   const std::string& file, std::function<void()> on_stop)
    : JobWindow(parent, _("Save Drive as Image…"), "", 440, 170),
      drive_(drive),
      file_(file) {
  stop_button_.set_halign(Gtk::Align::END);
  stop_button_.signal_clicked().connect([this, on_stop = std::move(on_stop)] {
    // Goes insensitive before the callback runs, so one press makes one request; nothing here
    // makes it sensitive again.
    stop_button_.set_sensitive(false);
    if (on_stop) on_stop();
  });
  content().append(stop_button_);
  relabel();
}

std::string DriveImageProgressWindow::intro() const {
  // The file by its name alone: a long directory would widen the window.
  const std::string name = std::filesystem::path(file_).filename().string();
  return _("Drive: ") + drive_ + "\n" + _("File: ") + name;
}

void DriveImageProgressWindow::relabel() {
  JobWindow::relabel();
  set_title(_("Save Drive as Image…"));
  set_intro(intro());
  stop_button_.set_label(_("Stop"));
  show_progress(progress_);
}

void DriveImageProgressWindow::show_progress(const WriteProgress& progress) {
  progress_ = progress;
  JobProgress shown;
  shown.step = drive_image_step_text(progress.step);
  shown.detail = progress.total > 0 ? progress_text(progress, progress.seconds) : "";
  // The flush of the file has no measure: the bar pulses.
  if (progress.step != WriteStep::flushing) shown.fraction = progress_fraction(progress);
  show(shown);
}

}  // namespace kelvari
