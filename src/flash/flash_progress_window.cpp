#include "flash/flash_progress_window.hpp"

#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "core/texts.hpp"

namespace kelvari {

FlashProgressWindow::FlashProgressWindow(Gtk::Window& parent, const std::string&, const std::string& target) {
  set_title(tr("ISO wird geschrieben...", "Writing ISO..."));
  set_default_size(400, 150);
  set_transient_for(parent);
  set_modal(true);
  set_deletable(false);
  // Without a close button a window manager's close (Alt+F4 and the like) can still ask; a write
  // cannot be cancelled, so the window refuses.
  signal_close_request().connect([] { return true; }, false);

  auto box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 15);
  box->set_margin(20);
  auto info = Gtk::make_managed<Gtk::Label>(tr("Schreibe ISO auf USB...", "Writing ISO to USB...") + "\n" +
                                            tr("Ziel: ", "Target: ") + target);
  box->append(*info);
  progress_bar = Gtk::make_managed<Gtk::ProgressBar>();
  progress_bar->set_pulse_step(0.1);
  box->append(*progress_bar);
  auto warning = Gtk::make_managed<Gtk::Label>();
  warning->set_markup("<span foreground='red'><b>" + tr("NICHT ENTFERNEN!", "DO NOT REMOVE!") + "</b></span>");
  box->append(*warning);
  set_child(*box);

  pulse_timer = Glib::signal_timeout().connect(
      [this] {
        progress_bar->pulse();
        return true;
      },
      100);
}

FlashProgressWindow::~FlashProgressWindow() { pulse_timer.disconnect(); }

}  // namespace kelvari
