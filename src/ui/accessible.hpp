// What a screen reader and a keyboard user need from the program's windows: a name for a control
// whose visible text does not say what it is for, a drop-down named by its label, and Escape for
// the windows the toolkit does not bind it for.
#pragma once

#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/label.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <functional>
#include <string>

namespace kelvari {

// Sets the name a screen reader says for the widget (its accessible LABEL property); nothing
// on screen changes.
void set_accessible_name(Gtk::Widget& widget, const std::string& name);

// Shows text as the widget's tooltip, made when it shows, and gives it to a screen reader as the
// widget's description. A tooltip set as text makes the toolkit look for the widget under the
// pointer at once, through the whole window: milliseconds in a window with hundreds of rows.
void set_tooltip(Gtk::Widget& widget, const std::string& text);
// The text set_tooltip gave the widget, or empty.
std::string tooltip_of(const Gtk::Widget& widget);

// Shows text with its mnemonic (an underscore before the letter, underlined while Alt is held)
// and names the control without the underscore, which a screen reader would otherwise read.
void set_mnemonic_text(Gtk::Label& label, const std::string& text);
void set_mnemonic_text(Gtk::Button& button, const std::string& text);
void set_mnemonic_text(Gtk::CheckButton& check, const std::string& text);
// The text as it reads: each mnemonic underscore dropped, a doubled one kept as one.
std::string without_mnemonic(const std::string& text);

// Names the widget by the label for a screen reader (its LABELLED_BY relation): a drop-down
// whose own content is only its chosen entry says what it is for.
void label_by(Gtk::Widget& widget, Gtk::Label& label);

// Escape runs action while the window has the focus, as the toolkit's own dialogs close on
// it; a plain window does not.
void run_on_escape(Gtk::Window& window, std::function<void()> action);

}  // namespace kelvari
