// The dialog that makes a USB stick or an SD card a normal drive again (after an image was
// written to it, say): the partition table (MBR by default, which every system and device
// reads; GPT for a drive beyond MBR's 2 TiB), the filesystem of its one partition (FAT32 up to
// 32 GiB, exFAT above, or another of the table) and its label ("USB"), checked as it is typed.
// "Einrichten…" / "Set Up…" asks before anything is erased.
#pragma once

#include <gtkmm/dropdown.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include <string>

#include "pages/drive_groups.hpp"
#include "pages/partition_dialog.hpp"

namespace kelvari {

class RestoreDriveWindow : public PartitionDialog {
 public:
  RestoreDriveWindow(Gtk::Window& parent, const HeadingFacts& drive);

  void relabel() override;

  TableType table() const;
  void choose_table(TableType type);
  std::string filesystem() const;
  bool choose_filesystem(const std::string& id);
  std::string label() const { return label_entry.get_text(); }

  Gtk::DropDown table_drop_down;
  Gtk::DropDown fs_drop_down;
  Gtk::Entry label_entry;
  Gtk::Label label_note;

 protected:
  bool choices_work() override;

 private:
  void update_note();

  Gtk::Label* table_title_ = nullptr;
  Gtk::Label* fs_title_ = nullptr;
  Gtk::Label* label_title_ = nullptr;
};

}  // namespace kelvari
