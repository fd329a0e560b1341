// Results and failures are told in alert dialogs that do not wait for the user.
#pragma once

#include <gtkmm/window.h>

#include <string>

namespace kelvari {

// Shows a Gtk::AlertDialog with the heading as its message and, when not empty, the detail,
// for the given parent window.
void show_alert(Gtk::Window& parent, const std::string& heading, const std::string& detail = {});

}  // namespace kelvari
