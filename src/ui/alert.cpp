#include "ui/alert.hpp"

#include <gtkmm/alertdialog.h>

#include "core/texts.hpp"

namespace kelvari {

void show_alert(Gtk::Window& parent, const std::string& heading, const std::string& detail) {
  auto dialog = Gtk::AlertDialog::create(heading);
  if (!detail.empty()) dialog->set_detail(detail);
  // The program's own word: the toolkit's default button follows the process locale (often C
  // under pkexec or sudo), not the language the user chose.
  dialog->set_buttons({_("Close")});
  dialog->set_default_button(0);
  dialog->set_cancel_button(0);
  dialog->show(parent);
}

}  // namespace kelvari
