#include "pages/partition_action_texts.hpp"

#include "core/sizes.hpp"
#include "core/texts.hpp"

namespace kelvari {

namespace {

std::string quoted(const std::string& text) { return fill(_("“{1}”"), {text}); }

}  // namespace

std::string partition_action_label(PartitionAction action) {
  switch (action) {
    case PartitionAction::new_partition: return _("New Partition…");
    case PartitionAction::delete_partition: return _("Delete Partition");
    case PartitionAction::new_table: return _("New Partition Table…");
    case PartitionAction::restore: return _("Make a Normal Drive Again");
    case PartitionAction::void_layout: return _("Prepare for Installing Void…");
  }
  return {};
}

std::string partition_action_tooltip(PartitionAction action) {
  switch (action) {
    case PartitionAction::new_partition:
      return _("Creates a partition in the free space; the others stay as they are.");
    case PartitionAction::delete_partition:
      return _("Deletes the partition from the table; all data on it is lost.");
    case PartitionAction::new_table:
      return _("Writes an empty partition table (GPT or MBR); everything on the drive is lost.");
    case PartitionAction::restore:
      return _("Erases everything, a written image too, and makes one partition over the whole drive.");
    case PartitionAction::void_layout:
      return _("Creates the partitions void-installer expects; everything on the drive is lost.");
  }
  return {};
}

std::string mounted_reason_text(const std::string& mounted, const std::string& drive) {
  return fill(_("{1} is mounted: first unmount what of {2} is mounted."), {mounted, drive});
}

std::string extended_reason_text() {
  return _("This free space lies inside an extended partition, where this program makes no partition.");
}

std::string mbr_full_reason_text() {
  return _("The MBR has four primary partitions already.");
}

std::string gpt_full_reason_text() { return _("Every entry of the GPT is in use."); }

std::string foreign_table_reason_text() {
  return _("The partition table is neither a GPT nor an MBR; this program does not change it.");
}

std::string drive_named(const std::string& node, const DeviceIdentity& identity) {
  std::string what = identity.model.empty() ? "" : identity.model + ", ";
  return node + " (" + what + size_text(identity.size_bytes) + ")";
}

std::string drive_gone_heading() { return _("Drive not found"); }

std::string drive_gone_text(const std::string& node) {
  return drive_changed_text(node) + _(" Nothing was changed; the list is read again.");
}

Confirmation new_partition_question(const std::string& named, std::uint64_t size, const std::string& filesystem) {
  return {_("Create a new partition?"),
          fill(_("A partition of {1} is created in the free space of {2} ({3}). The other partitions stay as they are."), {size_text(size), named, filesystem_text(filesystem)}),
          _("Create Partition")};
}

Confirmation delete_partition_question(const std::string& partition, const std::string& named,
                                       const std::vector<std::string>& lines) {
  std::string detail = fill(_("The partition {1} on {2} is deleted; all data on it is lost."), {partition, named});
  if (!lines.empty())
    detail += "\n\n" + fill(n_("This line of /etc/fstab names it:\n\n{1}", "These lines of /etc/fstab name it:\n\n{1}",
                               lines.size()),
                            {joined(lines, "\n")});
  return {fill(_("Delete partition {1}?"), {partition}), detail,
          lines.empty() ? _("Delete Partition")
                        : _("Delete and Remove the Lines")};
}

std::string delete_only_text() { return _("Delete the Partition Only"); }

Confirmation new_table_question(const std::string& named, TableType type) {
  return {_("Write a new partition table?"),
          fill(_("{1} gets an empty {2}; every partition and all data on it are lost."), {named, table_type_text(type)}),
          _("Write Table")};
}

Confirmation restore_question(const std::string& named, TableType type, const std::string& filesystem,
                              const std::string& label) {
  return {_("Set the drive up again?"),
          fill(_("Everything on {1} is erased, a written image too. Then it has an {2} with one partition over the whole drive ({3}, label {4})."), {named, table_type_text(type), filesystem_text(filesystem), quoted(label)}),
          _("Erase All and Set Up")};
}

Confirmation void_layout_question(const std::string& named, Firmware firmware, std::uint64_t swap_bytes,
                                  const std::string& root_filesystem) {
  std::string parts = firmware == Firmware::uefi ? _("an EFI system partition")
                                                 : _("a BIOS boot partition");
  if (swap_bytes) parts += _(", swap of ") + size_text(swap_bytes);
  parts += _(" and the root partition (") + filesystem_text(root_filesystem) + ")";
  return {_("Prepare the drive for Void?"),
          fill(_("Everything on {1} is erased. Then it holds a GPT with {2}."), {named, parts}),
          _("Erase All and Prepare")};
}

std::string partition_dialog_title(PartitionAction action, const std::string& drive) {
  switch (action) {
    case PartitionAction::new_partition: return fill(_("New Partition on {1}"), {drive});
    case PartitionAction::new_table: return fill(_("New Partition Table for {1}"), {drive});
    case PartitionAction::restore: return fill(_("Set Up {1} Again"), {drive});
    case PartitionAction::void_layout: return fill(_("Prepare {1} for Void"), {drive});
    case PartitionAction::delete_partition: break;
  }
  return partition_action_label(action);
}

std::string partition_dialog_intro(PartitionAction action, const std::string& drive) {
  switch (action) {
    case PartitionAction::new_partition:
      return _("The new partition goes into the free space; the others stay as they are.");
    case PartitionAction::new_table:
      return fill(_("Every partition on {1} and all data on it are lost."), {drive});
    case PartitionAction::restore:
      return fill(_("Everything on {1} is erased, a written image too; then it has one partition over the whole drive, which every system reads."), {drive});
    case PartitionAction::void_layout:
      return fill(_("Everything on {1} is erased; then it holds the partitions void-installer expects."), {drive});
    case PartitionAction::delete_partition: break;
  }
  return {};
}

std::string partition_dialog_button(PartitionAction action) {
  switch (action) {
    case PartitionAction::new_partition: return _("C_reate…");
    case PartitionAction::new_table: return _("_Write Table…");
    case PartitionAction::restore: return _("_Set Up…");
    case PartitionAction::void_layout: return _("_Prepare…");
    case PartitionAction::delete_partition: break;
  }
  return {};
}

std::string partition_cancel_text() { return _("_Cancel"); }

std::string free_range_text(std::uint64_t size, std::uint64_t start) {
  return fill(_("Free space: {1} from {2}"), {size_text(size), size_text(start)});
}

std::string all_free_space_text() { return _("Use all free _space"); }
std::string size_mib_text() { return _("Si_ze in MiB:"); }
std::string filesystem_field_text() { return _("_Filesystem:"); }
std::string no_filesystem_text() { return _("No filesystem"); }
std::string label_field_text() { return _("_Label:"); }
std::string table_field_text() { return _("_Partition table:"); }
std::string firmware_field_text() { return _("_Boots with:"); }

std::string firmware_choice_text(Firmware firmware) {
  return firmware == Firmware::uefi ? _("UEFI") : _("BIOS (legacy)");
}

std::string swap_check_text() { return _("S_wap partition"); }
std::string root_filesystem_field_text() { return _("_Root filesystem:"); }

std::string partition_progress_title(PartitionAction action, const std::string& target) {
  switch (action) {
    case PartitionAction::new_partition: return fill(_("New partition on {1}"), {target});
    case PartitionAction::delete_partition: return fill(_("Deleting {1}"), {target});
    case PartitionAction::new_table: return fill(_("New partition table for {1}"), {target});
    case PartitionAction::restore: return fill(_("Setting up {1}"), {target});
    case PartitionAction::void_layout: return fill(_("Preparing {1} for Void"), {target});
  }
  return {};
}

}  // namespace kelvari
