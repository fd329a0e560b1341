// The dialog of a new partition in a drive's free space: its size (all the free space, or as
// many MiB as typed), its filesystem (one of the filesystem table's, or none) and the
// filesystem's label, checked as it is typed. "Anlegen…" / "Create…" asks before anything
// changes.
#pragma once

#include <gtkmm/checkbutton.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/spinbutton.h>

#include <cstdint>
#include <string>

#include "pages/drive_groups.hpp"
#include "pages/partition_dialog.hpp"

namespace kelvari {

class NewPartitionWindow : public PartitionDialog {
 public:
  NewPartitionWindow(Gtk::Window& parent, const FreeSpaceFacts& space);

  void relabel() override;

  const FreeSpaceFacts& space() const { return space_; }
  // The size asked for in bytes: the whole range, or the MiB typed.
  std::uint64_t size() const;
  // The chosen filesystem's id; empty for none.
  std::string filesystem() const;
  bool choose_filesystem(const std::string& id);
  std::string label() const { return label_entry.get_text(); }

  Gtk::CheckButton all_space_check;
  Gtk::SpinButton size_spin;
  Gtk::DropDown fs_drop_down;
  Gtk::Entry label_entry;
  Gtk::Label label_note;

 protected:
  bool choices_work() override;

 private:
  void update_note();

  FreeSpaceFacts space_;
  Gtk::Label* range_label_ = nullptr;
  Gtk::Label* size_title_ = nullptr;
  Gtk::Label* fs_title_ = nullptr;
  Gtk::Label* label_title_ = nullptr;
};

}  // namespace kelvari
