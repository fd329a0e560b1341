#include "flash/flash_progress_window.hpp"

#include "core/texts.hpp"
#include "flash/flash_texts.hpp"

namespace kelvari {

FlashProgressWindow::FlashProgressWindow(Gtk::Window& parent, const std::string& target)
    : JobWindow(parent, _("Writing ISO..."),
                _("Writing ISO to USB...") + "\n" + _("Target: ") + target, 400,
                150),
      target_(target) {
  show_progress(progress_);
}

void FlashProgressWindow::relabel() {
  JobWindow::relabel();
  set_title(_("Writing ISO..."));
  set_intro(_("Writing ISO to USB...") + "\n" + _("Target: ") + target_);
  show_progress(progress_);
}

void FlashProgressWindow::show_progress(const WriteProgress& progress) {
  progress_ = progress;
  JobProgress shown;
  shown.step = step_text(progress.step);
  // Before the first block (while the drive is unmounted and wiped) there is nothing to count
  // yet. Of an image whose size is unknown, the compressed file read tells how far it is.
  const bool measured = progress.total > 0 || progress.file_total > 0;
  shown.detail = measured ? progress_text(progress, progress.seconds) : "";
  // Nobody knows how long the drive takes to flush its buffers: the bar pulses.
  if (progress.step != WriteStep::flushing) shown.fraction = progress_fraction(progress);
  show(shown);
}

}  // namespace kelvari
