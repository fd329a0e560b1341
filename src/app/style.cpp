// The program's style sheet (hover feedback for drive rows and buttons) and the About dialog.
#include <gdkmm/display.h>
#include <gtkmm/aboutdialog.h>
#include <gtkmm/stylecontext.h>

#include <iostream>

#include "app/main_window.hpp"
#include "app/style.hpp"

namespace kelvari {

const char* const style_sheet = R"css(
/* Hover-Effekt für Laufwerkszeilen */
.drive-row {
  transition: all 200ms ease;
}

/* Dynamisches Hover: Nutzt die Textfarbe mit 8% Deckkraft */
/* Funktioniert automatisch in Hell UND Dunkel */
.drive-row:hover, row:hover {
  background-color: alpha(currentColor, 0.08);
  border-radius: 6px;
}

/* Button Hover Verstärkung */
button:hover {
  filter: brightness(1.1);
}

/* Destructive Action Button Hover */
button.destructive-action:hover {
  background-color: #c0392b;
}

/* Suggested Action Button Hover */
button.suggested-action:hover {
  background-color: #2980b9;
}
)css";

void KelvariWindow::load_css() {
  css_provider = Gtk::CssProvider::create();
  try {
    css_provider->load_from_data(style_sheet);
  } catch (const Glib::Error& error) {
    std::cerr << "CSS Fehler: " << error.what() << std::endl;
    return;
  }
  if (auto display = Gdk::Display::get_default()) {
    Gtk::StyleContext::add_provider_for_display(display, css_provider,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
}

void KelvariWindow::show_about() {
  auto dialog = Gtk::make_managed<Gtk::AboutDialog>();
  dialog->set_transient_for(*this);
  dialog->set_program_name("Kelvari System Tool");
  dialog->set_version("2.0");
  dialog->set_authors({"Norbelt"});
  dialog->set_website("https://norbelt.de");
  dialog->set_website_label("Norbelt Website");
  dialog->set_logo_icon_name("drive-harddisk");
  dialog->set_modal(true);
  dialog->show();
}

}  // namespace kelvari
