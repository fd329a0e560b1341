// A plain button that opens a popover (a row's further actions, the main menu). GTK 4.18's own
// menu button offers the accessibility bus no action, so a screen reader's activation of it does
// nothing; a plain button has "click", and tells a screen reader that it opens a menu and whether
// that is open.
#pragma once

#include <gtkmm/button.h>
#include <gtkmm/popover.h>

namespace kelvari {

// Makes popover (managed, without a parent yet) the button's popup: a click opens it, or closes
// it when it is open. The popover goes with the button.
void attach_popup(Gtk::Button& button, Gtk::Popover& popover);

}  // namespace kelvari
