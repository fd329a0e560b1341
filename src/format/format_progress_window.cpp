#include "format/format_progress_window.hpp"

#include <glibmm/main.h>
#include <gtkmm/box.h>

#include "core/texts.hpp"
#include "format/format_messages.hpp"
#include "ui/accessible.hpp"
#include "ui/job_window.hpp"

namespace kelvari {

FormatProgressWindow::FormatProgressWindow(Gtk::Window& parent, const std::string& device, const Filesystem& filesystem)
    : filesystem_(filesystem) {
  set_title(format_progress_title(device));
  make_job_window(*this, parent, 420, 150);

  auto box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 15);
  box->set_margin(20);
  step_label = Gtk::make_managed<Gtk::Label>(format_step_text(filesystem_, {}));
  step_label->set_xalign(0);
  box->append(*step_label);
  progress_bar = Gtk::make_managed<Gtk::ProgressBar>();
  progress_bar->set_pulse_step(0.1);
  // A screen reader reads the bar by the step it shows.
  set_accessible_name(*progress_bar, step_label->get_text());
  box->append(*progress_bar);
  auto warning = Gtk::make_managed<Gtk::Label>();
  // The theme's colour for errors, which reads in a dark theme as well.
  warning->set_markup("<b>" + tr("NICHT ENTFERNEN!", "DO NOT REMOVE!") + "</b>");
  warning->add_css_class("error");
  box->append(*warning);
  set_child(*box);

  pulse_timer_ = Glib::signal_timeout().connect(
      [this] {
        if (pulsing_) progress_bar->pulse();
        return true;
      },
      100);
}

FormatProgressWindow::~FormatProgressWindow() { pulse_timer_.disconnect(); }

void FormatProgressWindow::show_progress(const FormatProgress& progress) {
  const std::string text = format_step_text(filesystem_, progress);
  step_label->set_text(text);
  set_accessible_name(*progress_bar, text);
  pulsing_ = progress.percent < 0;
  if (!pulsing_) progress_bar->set_fraction(progress.percent / 100.0);
}

}  // namespace kelvari
