// The buttons of a window's title bar (close, minimize, maximize) as a screen reader hears them.
// The toolkit names them in the process locale, which is C under pkexec and sudo; the program
// names them in the language the user chose, now and whenever the toolkit builds them again (it
// does when the window is maximized or its decoration layout changes).
#pragma once

#include <gtkmm/window.h>

namespace kelvari {

// Names the title bar buttons of the window in the language in force, and keeps naming them as
// they are rebuilt. Call it again after a language switch.
void name_title_buttons(Gtk::Window& window);

}  // namespace kelvari
