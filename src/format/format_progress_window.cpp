/*
 * Keeps the last progress it was given, so that a switch of language can draw the same step again
 * in the new words. The constructor's empty progress, later reports and relabel all go through
 * show_progress, which sets the text, the bar and the Cancel button together.
 */
#include "format/format_progress_window.hpp"

#include "core/texts.hpp"
#include "format/format_texts.hpp"

namespace kelvari {

FormatProgressWindow::FormatProgressWindow(Gtk::Window& parent, const std::string& device, const Filesystem& filesystem)
    : JobWindow(parent, format_progress_title(device), {}, 420, 150), filesystem_(filesystem), device_(device) {
  cancel_button = Gtk::make_managed<Gtk::Button>();
  cancel_button->set_halign(Gtk::Align::END);
  cancel_button->signal_clicked().connect([this] {
    cancel_button->set_sensitive(false);
    signal_cancel_.emit();
  });
  content().append(*cancel_button);
  cancel_button->set_label(tr("Abbrechen", "Cancel"));
  show_progress({});
}

void FormatProgressWindow::relabel() {
  JobWindow::relabel();
  cancel_button->set_label(tr("Abbrechen", "Cancel"));
  set_title(format_progress_title(device_));
  show_progress(progress_);
}

void FormatProgressWindow::show_progress(const FormatProgress& progress) {
  progress_ = progress;
  cancel_button->set_visible(progress.step == FormatStep::check || progress.step == FormatStep::install_tools);
  JobProgress shown;
  shown.step = format_step_text(filesystem_, progress);
  // A negative percent means no figure, so fraction stays as JobProgress makes it; 45 gives 0.45.
  if (progress.percent >= 0) shown.fraction = progress.percent / 100.0;
  show(shown);
}

}  // namespace kelvari
