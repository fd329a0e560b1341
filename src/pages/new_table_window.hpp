// The dialog of a new, empty partition table over a whole drive: GPT (the default, which every
// system of the last fifteen years reads and which holds drives beyond 2 TiB) or MBR.
// "Tabelle schreiben…" / "Write Table…" asks before anything changes.
#pragma once

#include <gtkmm/dropdown.h>

#include "pages/drive_groups.hpp"
#include "pages/partition_dialog.hpp"

namespace kelvari {

class NewTableWindow : public PartitionDialog {
 public:
  NewTableWindow(Gtk::Window& parent, const HeadingFacts& drive);

  void relabel() override;

  TableType table() const;
  void choose_table(TableType type);

  Gtk::DropDown table_drop_down;

 private:
  Gtk::Label* table_title_ = nullptr;
};

}  // namespace kelvari
