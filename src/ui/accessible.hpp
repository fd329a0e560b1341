// What a screen reader and a keyboard user need from the program's windows: a name for a control
// whose visible text does not say what it is for, a combo box that says what it is and what it
// holds, and Escape for the windows the toolkit does not bind it for.
#pragma once

#include <gtkmm/comboboxtext.h>
#include <gtkmm/label.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <functional>
#include <string>

namespace kelvari {

// Sets the name a screen reader says for the widget (its accessible LABEL property); nothing
// on screen changes.
void set_accessible_name(Gtk::Widget& widget, const std::string& name);

// Makes label the combo box's mnemonic label (its mnemonic and the screen reader's name lead to
// the combo box) and names the combo box's button, which is what takes the focus, by the label
// and the chosen entry ("Dateisystem: ext4 (Linux)"), kept up to date as either changes. The
// toolkit would name that button from its own content, a cell view that says nothing.
void label_combo_box(Gtk::Label& label, Gtk::ComboBoxText& combo);

// Escape runs action while the window has the focus, as the toolkit's own dialogs close on
// it; a plain window does not.
void run_on_escape(Gtk::Window& window, std::function<void()> action);

}  // namespace kelvari
