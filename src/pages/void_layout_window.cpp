/*
 * Builds the form and translates between its widgets and the values a caller reads or sets. The
 * constructor adds the rows and keeps their title labels, relabel() then fills the texts and both
 * choice lists, and the defaults are selected last. Both drop-downs hold their answer as a
 * position, 0 or 1, so the order of the lists in relabel() must agree with the getters and
 * choosers.
 */
#include "pages/void_layout_window.hpp"

#include <algorithm>

#include "pages/partition_action_texts.hpp"
#include "ui/accessible.hpp"

namespace kelvari {

namespace {

// What a swap partition is unless changed: enough to page out a desktop's working set.
constexpr double default_swap_mib = 2048;

}  // namespace

VoidLayoutWindow::VoidLayoutWindow(Gtk::Window& parent, const HeadingFacts& drive)
    : PartitionDialog(parent, PartitionAction::void_layout, drive.disk.node) {
  firmware_title_ = &add_field(firmware_drop_down);
  swap_check.set_active(true);
  add_wide(swap_check);
  // Whatever is left after the boot partition and a root that can still be updated.
  const std::uint64_t room = drive.disk.size_bytes > efi_partition_bytes + void_root_minimum_bytes
                                 ? drive.disk.size_bytes - efi_partition_bytes - void_root_minimum_bytes
                                 : mib;
  // A drive too small for the fixed partitions gets room = mib and so a range of 1 to 1; a
  // remainder under one MiB divides to 0 and is raised to 1 as well.
  const double most = std::max<double>(1, static_cast<double>(room / mib));
  swap_spin.set_range(1, most);
  swap_spin.set_increments(256, 1024);
  swap_spin.set_digits(0);
  // With 1500 MiB to spare the field starts at 1500, not 2048.
  swap_spin.set_value(std::min(default_swap_mib, most));
  swap_title_ = &add_field(swap_spin);
  swap_check.signal_toggled().connect([this] { swap_spin.set_sensitive(swap_check.get_active()); });
  root_title_ = &add_field(root_drop_down);
  // Uses the three title pointers set above, and fills the lists in which the next two calls
  // select a position.
  relabel();
  choose_firmware(Firmware::uefi);
  choose_root_filesystem("ext4");
}

void VoidLayoutWindow::relabel() {
  PartitionDialog::relabel();
  firmware_title_->set_text_with_mnemonic(firmware_field_text());
  set_mnemonic_text(swap_check, swap_check_text());
  swap_title_->set_text_with_mnemonic(size_mib_text());
  root_title_->set_text_with_mnemonic(root_filesystem_field_text());
  set_choices(firmware_drop_down, {firmware_choice_text(Firmware::uefi), firmware_choice_text(Firmware::bios)});
  set_choices(root_drop_down, {"ext4", "Btrfs"});
}

Firmware VoidLayoutWindow::firmware() const {
  // Having nothing selected also reads as UEFI.
  return firmware_drop_down.get_selected() == 1 ? Firmware::bios : Firmware::uefi;
}

void VoidLayoutWindow::choose_firmware(Firmware firmware) {
  firmware_drop_down.set_selected(firmware == Firmware::bios ? 1 : 0);
}

std::uint64_t VoidLayoutWindow::swap_bytes() const {
  return swap_check.get_active() ? static_cast<std::uint64_t>(swap_spin.get_value_as_int()) * mib : 0;
}

std::string VoidLayoutWindow::root_filesystem() const { return root_drop_down.get_selected() == 1 ? "btrfs" : "ext4"; }

void VoidLayoutWindow::choose_root_filesystem(const std::string& id) { root_drop_down.set_selected(id == "btrfs" ? 1 : 0); }

}  // namespace kelvari
