/*
 * Shows the latest step of a running change and passes a cancel request on through signal_cancel_;
 * it stops nothing itself.
 */
#include "pages/partition_progress_window.hpp"

#include "core/texts.hpp"
#include "pages/partition_action_texts.hpp"

namespace kelvari {

PartitionProgressWindow::PartitionProgressWindow(Gtk::Window& parent, PartitionAction action, const std::string& target)
    : JobWindow(parent, partition_progress_title(action, target), {}, 420, 150), action_(action), target_(target) {
  cancel_button = Gtk::make_managed<Gtk::Button>();
  cancel_button->set_halign(Gtk::Align::END);
  cancel_button->signal_clicked().connect([this] {
    // Greyed out first, so that one window emits the signal only once.
    cancel_button->set_sensitive(false);
    signal_cancel_.emit();
  });
  content().append(*cancel_button);
  relabel();
}

void PartitionProgressWindow::relabel() {
  JobWindow::relabel();
  set_title(partition_progress_title(action_, target_));
  cancel_button->set_label(tr("Abbrechen", "Cancel"));
  // The step's text is made from the stored progress, so showing it again puts it in the new
  // language.
  show_progress(progress_);
}

void PartitionProgressWindow::show_progress(const PartitionProgress& progress) {
  progress_ = progress;
  // Visibility is set anew with each report, so the button disappears at the first step past these
  // two.
  cancel_button->set_visible(progress.step == PartitionStep::check || progress.step == PartitionStep::install_tools);
  JobProgress shown;
  shown.step = partition_progress_text(progress);
  show(shown);
}

}  // namespace kelvari
