// What the drive list asks of the rows it shows besides the device rows (a drive's heading, a
// drive's free space): their texts again in the language in force, and whether they are in it.
#pragma once

#include <gtkmm/listboxrow.h>

#include "core/texts.hpp"

namespace kelvari {

class GroupRow : public Gtk::ListBoxRow {
 public:
  // Every text again, in the language in force now.
  virtual void relabel() = 0;
  bool labelled_now() const { return labelled_english_ == is_english; }

 protected:
  bool labelled_english_ = false;  // the language of the row's texts
};

}  // namespace kelvari
