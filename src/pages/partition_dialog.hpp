// What the dialogs of the partition actions share: a window over the main window that names the
// drive and what the change does to it, the fields of one kind of change, Cancel (Escape too)
// and the button that goes on, which only asks: the destructive question follows, and only its
// answer starts the change. A dialog owns its choices and makes its texts when shown, again on a
// language switch (relabel). It is built hidden; its owner shows it and lets it go.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/entry.h>
#include <gtkmm/grid.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <string>
#include <vector>

#include "partitions/partition_texts.hpp"

namespace kelvari {

struct Filesystem;

class PartitionDialog : public Gtk::Window {
 public:
  PartitionDialog(Gtk::Window& parent, PartitionAction action, const std::string& drive);

  // Every text again, in the language in force now; the choices stay.
  virtual void relabel();
  // Emitted when the user asks to go on and the choices can work.
  sigc::signal<void()>& signal_go() { return go_; }
  // While the question is asked, the button waits.
  void set_waiting(bool waiting);

  PartitionAction action() const { return action_; }
  const std::string& drive() const { return drive_; }
  Gtk::Button& go_button() { return *go_button_; }
  Gtk::Button& cancel_button() { return *cancel_button_; }

 protected:
  // A row of the form: the field's title (with its mnemonic, naming the field for a screen
  // reader) and the field. The title's text is set by relabel().
  Gtk::Label& add_field(Gtk::Widget& field);
  // A widget over the whole width of the form.
  void add_wide(Gtk::Widget& widget);
  // Checks the choices before the question; false (having said why) when they cannot work.
  virtual bool choices_work() { return true; }

 private:
  PartitionAction action_;
  std::string drive_;
  Gtk::Label* intro_ = nullptr;
  Gtk::Grid* form_ = nullptr;
  int form_rows_ = 0;
  Gtk::Button* cancel_button_ = nullptr;
  Gtk::Button* go_button_ = nullptr;
  sigc::signal<void()> go_;
};

// A drop-down of texts made when shown: the entries are set again on relabel, the choice stays.
void set_choices(Gtk::DropDown& drop_down, const std::vector<std::string>& entries);

// The note under a label field: what will be written instead of the typed label, or why the
// filesystem cannot hold it; hidden when there is nothing to say. false when it cannot.
bool show_label_note(Gtk::Label& note, const Filesystem* filesystem, const std::string& typed);

}  // namespace kelvari
