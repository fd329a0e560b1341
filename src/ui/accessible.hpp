// What a screen reader and a keyboard user need from the program's windows: a name for a control
// whose visible text does not say what it is for, a drop-down named by its label, and Escape for
// the windows the toolkit does not bind it for.
#pragma once

#include <gtkmm/label.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <functional>
#include <string>

namespace kelvari {

// Sets the name a screen reader says for the widget (its accessible LABEL property); nothing
// on screen changes.
void set_accessible_name(Gtk::Widget& widget, const std::string& name);

// Names the widget by the label for a screen reader (its LABELLED_BY relation): a drop-down
// whose own content is only its chosen entry says what it is for.
void label_by(Gtk::Widget& widget, Gtk::Label& label);

// Escape runs action while the window has the focus, as the toolkit's own dialogs close on
// it; a plain window does not.
void run_on_escape(Gtk::Window& window, std::function<void()> action);

}  // namespace kelvari
