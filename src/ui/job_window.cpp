#include "ui/job_window.hpp"

#include <glibmm/main.h>

#include <cmath>

#include "core/texts.hpp"
#include "ui/accessible.hpp"

namespace kelvari {

JobWindow::JobWindow(Gtk::Window& parent, const std::string& title, const std::string& intro, int width, int height) {
  set_title(title);
  set_default_size(width, height);
  set_transient_for(parent);
  set_modal(true);
  set_deletable(false);
  // Without a close button a window manager's close (Alt+F4 and the like) can still ask.
  signal_close_request().connect([] { return true; }, false);

  content_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 15);
  content_->set_margin(20);
  intro_ = Gtk::make_managed<Gtk::Label>(intro);
  intro_->set_visible(!intro.empty());
  content_->append(*intro_);
  step_label = Gtk::make_managed<Gtk::Label>();
  step_label->set_xalign(0);
  content_->append(*step_label);
  progress_bar = Gtk::make_managed<Gtk::ProgressBar>();
  progress_bar->set_pulse_step(0.1);
  progress_bar->set_show_text(true);
  content_->append(*progress_bar);
  details_label = Gtk::make_managed<Gtk::Label>();
  details_label->set_xalign(0);
  content_->append(*details_label);
  warning_ = Gtk::make_managed<Gtk::Label>();
  // The theme's colour for errors, which reads in a dark theme as well.
  warning_->add_css_class("error");
  content_->append(*warning_);
  JobWindow::relabel();
  set_child(*content_);

  pulse_timer_ = Glib::signal_timeout().connect(
      [this] {
        if (pulsing_) progress_bar->pulse();
        return true;
      },
      100);
}

JobWindow::~JobWindow() { pulse_timer_.disconnect(); }

void JobWindow::relabel() { warning_->set_markup("<b>" + tr("NICHT ENTFERNEN!", "DO NOT REMOVE!") + "</b>"); }

void JobWindow::set_intro(const std::string& intro) {
  intro_->set_text(intro);
  intro_->set_visible(!intro.empty());
}

void JobWindow::show(const JobProgress& progress) {
  shown_ = progress;
  step_label->set_text(progress.step);
  details_label->set_text(progress.detail);
  // A screen reader reads the bar by the step it shows.
  set_accessible_name(*progress_bar, progress.step);
  pulsing_ = !progress.fraction;
  if (pulsing_) {
    progress_bar->set_text("");
    return;
  }
  progress_bar->set_fraction(*progress.fraction);
  // A fraction made from a whole percentage (0.29 * 100 is 28.999…) shows that percentage.
  progress_bar->set_text(std::to_string(static_cast<int>(std::floor(*progress.fraction * 100 + 1e-9))) + tr(" %", "%"));
}

}  // namespace kelvari
