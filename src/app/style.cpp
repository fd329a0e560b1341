/*
 * Holds the program's CSS as one string and turns it into a provider that styles the default
 * display. The provider is returned as well, so that the caller can keep a reference to it.
 */
#include "app/style.hpp"

#include <gdkmm/display.h>
#include <gtkmm/styleprovider.h>
#include <gtkmm/version.h>

#include <iostream>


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

/* Die Art des Laufwerks in den Farben des Themas, hell wie dunkel */
label.accent { color: @theme_selected_bg_color; }
label.success { color: @success_color; }
label.warning { color: @warning_color; }
label.error { color: @error_color; }
image.success { color: @success_color; }
image.warning { color: @warning_color; }
image.error { color: @error_color; }
)css";

Glib::RefPtr<Gtk::CssProvider> load_style_sheet(const std::string& sheet) {
  // The handler has to be connected before the sheet is loaded, since the parser reports mistakes
  // during the load; one connected later would miss them.
  auto provider = Gtk::CssProvider::create();
  // The toolkit reports each mistake here and goes on with the rest of the sheet.
  provider->signal_parsing_error().connect(
      [](const Glib::RefPtr<const Gtk::CssSection>&, const Glib::Error& error) {
        std::cerr << "CSS Fehler: " << error.what() << std::endl;
      });
#if GTKMM_CHECK_VERSION(4, 12, 0)
  provider->load_from_string(sheet);
#else
  provider->load_from_data(sheet);  // the same, before 4.12
#endif
  // Without a display the sheet is still parsed and returned, but it is added nowhere and so
  // styles nothing.
  if (auto display = Gdk::Display::get_default()) {
    Gtk::StyleProvider::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  return provider;
}


}  // namespace kelvari
