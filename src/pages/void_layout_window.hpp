// The dialog that prepares a whole drive for installing Void Linux: how the machine starts
// (UEFI, with an EFI system partition, or BIOS, with a BIOS boot partition for GRUB), whether
// a swap partition is made and how large, and the root filesystem (ext4 or Btrfs).
// "Vorbereiten…" / "Prepare…" asks before anything is erased.
#pragma once

#include <gtkmm/checkbutton.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/spinbutton.h>

#include <cstdint>
#include <string>

#include "pages/drive_groups.hpp"
#include "pages/partition_dialog.hpp"
#include "partitions/partition_changes.hpp"

namespace kelvari {

class VoidLayoutWindow : public PartitionDialog {
 public:
  VoidLayoutWindow(Gtk::Window& parent, const HeadingFacts& drive);

  void relabel() override;

  Firmware firmware() const;
  void choose_firmware(Firmware firmware);
  // 0 without a swap partition.
  std::uint64_t swap_bytes() const;
  std::string root_filesystem() const;
  void choose_root_filesystem(const std::string& id);

  Gtk::DropDown firmware_drop_down;
  Gtk::CheckButton swap_check;
  Gtk::SpinButton swap_spin;
  Gtk::DropDown root_drop_down;

 private:
  Gtk::Label* firmware_title_ = nullptr;
  Gtk::Label* swap_title_ = nullptr;
  Gtk::Label* root_title_ = nullptr;
};

}  // namespace kelvari
