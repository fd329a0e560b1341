// The About dialog.
#include <gtkmm/aboutdialog.h>

#include "app/main_window.hpp"
#include "core/texts.hpp"
#include "ui/title_buttons.hpp"

namespace kelvari {

void KelvariWindow::show_about() {
  auto dialog = Gtk::make_managed<Gtk::AboutDialog>();
  dialog->set_transient_for(*this);
  dialog->set_program_name("Kelvari System Tool");
  dialog->set_version(version);
  // The author as the copyright line, not as credits: the credits page's switcher and heading
  // are the toolkit's words, in the process locale rather than the language the user chose.
  dialog->set_copyright("© Norbelt");
  dialog->set_website("https://norbelt.de");
  dialog->set_website_label("Norbelt Website");
  dialog->set_logo_icon_name("drive-harddisk");
  dialog->set_modal(true);
  // Last: the dialog makes its own title, in the process locale, whenever the name or the
  // version is set.
  dialog->set_title(_("About Kelvari"));
  dialog->set_visible(true);
  name_title_buttons(*dialog);
}

}  // namespace kelvari
