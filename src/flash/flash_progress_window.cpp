#include "flash/flash_progress_window.hpp"

#include <glibmm/main.h>
#include <gtkmm/box.h>

#include <cmath>

#include "core/texts.hpp"
#include "flash/flash_texts.hpp"
#include "ui/job_window.hpp"

namespace kelvari {

FlashProgressWindow::FlashProgressWindow(Gtk::Window& parent, const std::string& target,
                                         std::shared_ptr<const WriteMonitor> monitor)
    : monitor_(std::move(monitor)) {
  set_title(tr("ISO wird geschrieben...", "Writing ISO..."));
  make_job_window(*this, parent, 400, 150);

  auto box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 15);
  box->set_margin(20);
  auto info = Gtk::make_managed<Gtk::Label>(tr("Schreibe ISO auf USB...", "Writing ISO to USB...") + "\n" +
                                            tr("Ziel: ", "Target: ") + target);
  box->append(*info);
  step_label = Gtk::make_managed<Gtk::Label>();
  step_label->set_xalign(0);
  box->append(*step_label);
  progress_bar = Gtk::make_managed<Gtk::ProgressBar>();
  progress_bar->set_pulse_step(0.1);
  progress_bar->set_show_text(true);
  Glib::Value<Glib::ustring> name;
  name.init(name.value_type());
  name.set(tr("Fortschritt", "Progress"));
  progress_bar->update_property(Gtk::Accessible::Property::LABEL, name);
  box->append(*progress_bar);
  details_label = Gtk::make_managed<Gtk::Label>();
  details_label->set_xalign(0);
  box->append(*details_label);
  auto warning = Gtk::make_managed<Gtk::Label>();
  // The theme's colour for errors, which reads in a dark theme as well.
  warning->set_markup("<b>" + tr("NICHT ENTFERNEN!", "DO NOT REMOVE!") + "</b>");
  warning->add_css_class("error");
  box->append(*warning);
  set_child(*box);

  show_progress();
  update_timer = Glib::signal_timeout().connect(
      [this] {
        show_progress();
        return true;
      },
      100);
}

FlashProgressWindow::~FlashProgressWindow() { update_timer.disconnect(); }

void FlashProgressWindow::show_progress() {
  const auto [progress, seconds] = monitor_->latest();
  step_label->set_text(step_text(progress.step));
  details_label->set_text(progress.total > 0 ? progress_text(progress, seconds) : "");
  if (progress.step == WriteStep::flushing) {
    progress_bar->set_text("");
    progress_bar->pulse();
    return;
  }
  // Before the first block (while the drive is unmounted and wiped) the total is still 0.
  const double fraction = progress.total > 0 ? static_cast<double>(progress.done) / static_cast<double>(progress.total) : 0;
  progress_bar->set_fraction(fraction);
  progress_bar->set_text(std::to_string(static_cast<int>(std::floor(fraction * 100))) + tr(" %", "%"));
}

}  // namespace kelvari
