/*
 * Each call creates its own alert dialog, so several can be open at the same time.
 */
#include "ui/alert.hpp"

#include <gtkmm/alertdialog.h>

namespace kelvari {

void show_alert(Gtk::Window& parent, const std::string& heading, const std::string& detail) {
  auto dialog = Gtk::AlertDialog::create(heading);
  if (!detail.empty()) dialog->set_detail(detail);
  dialog->show(parent);
}

}  // namespace kelvari
