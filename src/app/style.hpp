// The program's style sheet (hover feedback for drive rows and buttons) and its loading.
#pragma once

#include <gtkmm/cssprovider.h>

#include <string>

namespace kelvari {

extern const char* const style_sheet;

// A provider holding the sheet, added for the default display when there is one. A mistake in
// the sheet is reported on standard error as "CSS Fehler: " and the toolkit's message; the
// rest of the sheet still applies.
Glib::RefPtr<Gtk::CssProvider> load_style_sheet(const std::string& sheet = style_sheet);

}  // namespace kelvari
