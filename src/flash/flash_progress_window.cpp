#include "flash/flash_progress_window.hpp"

#include <glibmm/main.h>

#include "core/texts.hpp"
#include "flash/flash_texts.hpp"

namespace kelvari {

FlashProgressWindow::FlashProgressWindow(Gtk::Window& parent, const std::string& target,
                                         std::shared_ptr<const WriteMonitor> monitor)
    : JobWindow(parent, tr("ISO wird geschrieben...", "Writing ISO..."),
                tr("Schreibe ISO auf USB...", "Writing ISO to USB...") + "\n" + tr("Ziel: ", "Target: ") + target, 400,
                150),
      monitor_(std::move(monitor)),
      target_(target) {
  show_progress();
  update_timer = Glib::signal_timeout().connect(
      [this] {
        show_progress();
        return true;
      },
      100);
}

FlashProgressWindow::~FlashProgressWindow() { update_timer.disconnect(); }

void FlashProgressWindow::relabel() {
  JobWindow::relabel();
  set_title(tr("ISO wird geschrieben...", "Writing ISO..."));
  set_intro(tr("Schreibe ISO auf USB...", "Writing ISO to USB...") + "\n" + tr("Ziel: ", "Target: ") + target_);
  show_progress();
}

void FlashProgressWindow::show_progress() {
  const auto [progress, seconds] = monitor_->latest();
  JobProgress shown;
  shown.step = step_text(progress.step);
  shown.detail = progress.total > 0 ? progress_text(progress, seconds) : "";
  // Nobody knows how long the drive takes to flush its buffers: the bar pulses. Before the first
  // block (while the drive is unmounted and wiped) the total is still 0.
  if (progress.step != WriteStep::flushing)
    shown.fraction =
        progress.total > 0 ? static_cast<double>(progress.done) / static_cast<double>(progress.total) : 0.0;
  show(shown);
}

}  // namespace kelvari
