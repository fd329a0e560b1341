// The one way the program asks before it destroys something (a format, an image write, a
// repair, an fstab line): a heading, a detail that names what is lost, the verb of the action and
// Cancel, which Enter, Escape and closing the question all answer.
#pragma once

#include <gtkmm/window.h>
#include <sigc++/functors/slot.h>

#include <string>

namespace kelvari {

struct Confirmation {
  std::string heading;  // "Laufwerk löschen?"
  std::string detail;   // what is lost
  std::string verb;     // the button that goes on: "Löschen und schreiben"
};

// Asks for the parent window; on_confirm runs only when the user chose the verb, on_decline (when
// given) when the user chose Cancel or dismissed the question. Give slots made with
// sigc::track_object when their receiver may be gone by the time the answer comes.
void confirm_destructive(Gtk::Window& parent, const Confirmation& question, sigc::slot<void()> on_confirm,
                         sigc::slot<void()> on_decline = {});

// The same with a second way to go on, between Cancel and the verb (the verb deletes a partition
// and removes its fstab lines, the alternative deletes it only): on_alternative runs when the
// user chose it. Cancel stays the default.
void confirm_destructive(Gtk::Window& parent, const Confirmation& question, const std::string& alternative,
                         sigc::slot<void()> on_confirm, sigc::slot<void()> on_alternative);

}  // namespace kelvari
