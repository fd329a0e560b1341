#include "partitions/partition_texts.hpp"

#include <cerrno>
#include <cstdio>

#include "core/sizes.hpp"
#include "core/strings.hpp"
#include "core/texts.hpp"
#include "filesystems/filesystems.hpp"
#include "format/format_texts.hpp"
#include "inventory/identity.hpp"

namespace kelvari {

namespace {

using Reason = PartitionRefusal::Reason;

std::string number_text(int number) { return std::to_string(number); }

std::string quoted(const std::string& text) { return fill(_("“{1}”"), {text}); }

std::string programs_text(const std::vector<Holder>& programs) {
  std::string text;
  for (const Holder& program : programs)
    text += (text.empty() ? "" : ", ") + program.name + " (PID " + std::to_string(program.pid) + ")";
  return text;
}

// "Partition 2 (/dev/sdb2)", or without the node while the kernel has none for it.
std::string capitalized_partition(int number, const std::string& node) {
  return "Partition " + number_text(number) + (node.empty() ? "" : " (" + node + ")");
}

std::string lines_text(std::size_t count) {
  return fill(n_("{1} line", "{1} lines", count), {std::to_string(count)});
}

std::string firmware_text(Firmware firmware) { return firmware == Firmware::uefi ? "UEFI" : "BIOS"; }

std::string void_partition_text(const VoidPartition& partition) {
  LayoutPartition entry;
  entry.type_guid = partition.type_guid;
  std::string text = partition.node.empty() ? capitalized_partition(partition.number, "") : partition.node;
  text += ": " + partition_type_text(entry) + ", " + size_text(partition.size);
  if (!partition.filesystem.empty() && partition.filesystem != "swap") text += ", " + filesystem_text(partition.filesystem);
  return text;
}

std::string failed_or_refused(const PartitionOutcome& result) {
  if (result.refusal) return partition_refusal_text(result.drive, result.refusal);
  if (result.failure) return partition_failure_text(result.drive, *result.failure, result.changed);
  return {};
}

}  // namespace

std::string partition_heading(PartitionAction action, bool ok) {
  switch (action) {
    case PartitionAction::new_partition:
      return ok ? _("Partition created")
                : _("Error creating partition");
    case PartitionAction::delete_partition:
      return ok ? _("Partition deleted")
                : _("Error deleting partition");
    case PartitionAction::new_table:
      return ok ? _("New partition table written")
                : _("Error writing partition table");
    case PartitionAction::restore:
      return ok ? _("Drive restored")
                : _("Error restoring drive");
    case PartitionAction::void_layout:
      return ok ? _("Drive prepared for Void")
                : _("Error preparing drive");
  }
  return {};
}

std::string partition_refusal_text(const std::string& drive, const PartitionRefusal& refusal) {
  const std::string nothing = _(" Nothing was changed.");
  switch (refusal.reason) {
    case Reason::none:
      return {};
    case Reason::not_a_drive:
      return fill(_("{1} is not a whole drive that can hold a partition table."), {drive});
    case Reason::drive_changed:
      return drive_changed_text(drive) + nothing;
    case Reason::system_disk:
      return fill(_("{1} carries the running system; its partitions are not changed here."), {drive});
    case Reason::in_use: {
      std::string text = fill(_("Something of {1} is still in use; nothing was changed."), {drive});
      for (const DriveUse& use : refusal.uses) text += "\n" + drive_use_text(use);
      return text;
    }
    case Reason::unwritable:
      if (refusal.error == EROFS)
        return fill(_("{1} is write-protected (on an SD card: the switch at its side); nothing was changed."), {drive});
      return fill(_("{1} cannot be read or written ({2}).{3}"), {drive, system_message(refusal.error), nothing});
    case Reason::stopped:
      return fill(_("Stopped before anything was written: {1} is unchanged."), {drive});
    case Reason::unknown_filesystem:
      return fill(_("The filesystem {1} cannot be made here.{2}"), {quoted(refusal.filesystem), nothing});
    case Reason::label:
      if (const Filesystem* filesystem = find_filesystem(refusal.filesystem))
        return label_problem_text(*filesystem, refusal.label) + nothing;
      return _("The label does not suit the filesystem.") + nothing;
    case Reason::tools_missing:
      return install_failure_text(refusal.install) +
             fill(_("\nNothing was changed on {1}."), {drive});
    case Reason::no_table:
      return fill(_("{1} has no partition table. Create a new partition table first."), {drive});
    case Reason::foreign_table:
      return fill(_("The partition table of {1} is neither a GPT nor an MBR; this program does not change it."), {drive});
    case Reason::no_free_range:
      return fill(_("There is no free space at that place of {1} (any more). Read the drive again."), {drive});
    case Reason::inside_extended:
      return _("This free space lies inside an extended partition, which takes logical partitions only; this program does not make them.");
    case Reason::fifth_primary:
      return fill(_("An MBR holds at most four primary partitions, and {1} has four already. Delete one of them, or create a GPT instead (which erases everything on the drive)."), {drive});
    case Reason::table_full:
      return fill(_("Every entry of the GPT of {1} is in use."), {drive});
    case Reason::too_large:
      return fill(_("The free space holds only {1}, not {2}.{3}"), {size_text(refusal.available_bytes), size_text(refusal.needed_bytes), nothing});
    case Reason::too_small:
      return fill(_("There is too little room for it: it needs {1}, and there are {2}.{3}"), {size_text(refusal.needed_bytes), size_text(refusal.available_bytes), nothing});
    case Reason::no_such_partition:
      return fill(_("{1} has no partition {2} (any more)."), {drive, number_text(refusal.number)});
    case Reason::holds_logical:
      return fill(_("Partition {1} of {2} is an extended partition with logical partitions in it; delete those first."), {number_text(refusal.number), drive});
    case Reason::beyond_mbr:
      return fill(_("An MBR reaches only {1}, and {2} is larger; choose a GPT for this drive.{3}"), {size_text(refusal.available_bytes), drive, nothing});
    case Reason::not_removable:
      return fill(_("{1} is neither a USB drive nor an SD card; only those are restored this way."), {drive});
  }
  return {};
}

std::string partition_failure_text(const std::string& drive, const PartitionFailure& failure, bool changed) {
  const std::string said = failure.message.empty() ? "" : "\n" + failure.message;
  switch (failure.step) {
    case PartitionStep::check:
    case PartitionStep::install_tools:
      break;
    case PartitionStep::erase_signatures:
      if (!failure.left.empty())
        return fill(_("Signatures are left on {1} after erasing: {2}."), {drive, signatures_text(failure.left)});
      return fill(_("The old signatures on {1} could not be erased.{2}"), {drive, said});
    case PartitionStep::write_table:
      if (!changed)
        return fill(_("The change of the partition table of {1} could not be prepared; nothing was written.{2}"), {drive, said});
      return fill(_("The partition table of {1} could not be written; it may be incomplete.{2}"), {drive, said});
    case PartitionStep::tell_kernel:
      if (failure.partition)
        return fill(_("The table is written, but the device of partition {1} did not appear.{2}"), {number_text(failure.partition), said});
      return fill(_("The table of {1} is written, but the kernel did not take it; it takes effect after a restart or when the drive is plugged in again.{2}"), {drive, said});
    case PartitionStep::create_filesystem:
      return fill(_("The partition is made, but not the filesystem on partition {1}: {2} ended with status {3}.{4}"), {number_text(failure.partition), failure.tool, std::to_string(failure.status), said});
    case PartitionStep::fstab:
      return _("The partition is deleted, but its lines in /etc/fstab could not be removed: the file could not be locked, read or replaced. It is unchanged.");
    case PartitionStep::verify:
      return fill(_("Something is left on {1} that does not belong there: {2}."), {drive, signatures_text(failure.left)});
  }
  return said;
}

std::string partition_result_text(const NewPartitionResult& result) {
  if (!result.ok) return failed_or_refused(result);
  std::string what = size_text(result.size) + ", " + filesystem_text(result.filesystem);
  if (!result.filesystem.empty() && !result.label.empty())
    what += fill(_(", label {1}"), {quoted(result.label)});
  return fill(_("{1} was created: {2}."), {capitalized_partition(result.number, result.node), what});
}

std::string partition_result_text(const DeletePartitionResult& result) {
  if (!result.ok) return failed_or_refused(result);
  std::string text = result.node.empty() ? _("The partition was deleted.") : fill(_("{1} was deleted."), {result.node});
  const std::size_t lines = result.fstab_lines.size();
  if (result.fstab_removed)
    text += " " + fill(n_("{1} of /etc/fstab that named it was removed.", "{1} of /etc/fstab that named it were removed.",
                          static_cast<unsigned long>(*result.fstab_removed)),
                       {lines_text(static_cast<std::size_t>(*result.fstab_removed))});
  else if (lines)
    text += " " + fill(_("/etc/fstab still names it in {1}."), {lines_text(lines)});
  return text;
}

std::string partition_result_text(const NewTableResult& result) {
  if (!result.ok) return failed_or_refused(result);
  return fill(_("{1} now has an empty partition table ({2}); what was on it before is no longer to be seen."), {result.drive, table_type_text(result.type)});
}

std::string restored_summary(const RestoreResult& result) {
  return _("1 partition, ") + filesystem_text(result.filesystem) + ", " +
         size_text(result.partition_size) + _(", label ") + result.label;
}

std::string partition_result_text(const RestoreResult& result) {
  if (!result.ok) return failed_or_refused(result);
  return fill(_("{1} is a normal drive again ({2}): {3}."), {result.drive, table_type_text(result.type), restored_summary(result)});
}

std::string void_installer_text(const VoidLayoutResult& result) {
  std::vector<std::string> lines;
  lines.push_back(_("In void-installer, change nothing more under “Partition”."));
  if (const VoidPartition* efi = result.partition(VoidPartition::Role::efi))
    lines.push_back(fill(_("Under “Filesystems”, choose {1} as vfat mounted at /boot/efi."), {efi->node}));
  if (const VoidPartition* swap = result.partition(VoidPartition::Role::swap))
    lines.push_back(fill(_("Under “Filesystems”, choose {1} as swap."), {swap->node}));
  if (const VoidPartition* root = result.partition(VoidPartition::Role::root))
    lines.push_back(fill(_("Under “Filesystems”, choose {1} as {2} mounted at /."), {root->node, root->filesystem}));
  lines.push_back(fill(_("Under “BootLoader”, choose {1}."), {result.bootloader_disk}));
  std::string text;
  for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

std::string partition_result_text(const VoidLayoutResult& result) {
  if (!result.ok) return failed_or_refused(result);
  std::string text = fill(_("{1} is prepared for installing Void (GPT, {2}):"), {result.drive, firmware_text(result.firmware)});
  for (const VoidPartition& partition : result.partitions) text += "\n" + void_partition_text(partition);
  return text + "\n" + void_installer_text(result);
}

std::string partition_step_title(PartitionStep step) {
  switch (step) {
    case PartitionStep::check: return _("Check the drive");
    case PartitionStep::install_tools: return _("Install the tools");
    case PartitionStep::erase_signatures: return _("Erase the old signatures");
    case PartitionStep::write_table: return _("Write the partition table");
    case PartitionStep::tell_kernel: return _("Hand the new table to the kernel");
    case PartitionStep::create_filesystem: return _("Create the filesystem");
    case PartitionStep::fstab: return _("Remove the lines from /etc/fstab");
    case PartitionStep::verify: return _("Check the result");
  }
  return {};
}

std::string partition_progress_text(const PartitionProgress& progress) {
  if (progress.step == PartitionStep::install_tools && progress.waiting_for_database)
    return _("Waiting for the package database…");
  if (progress.step == PartitionStep::create_filesystem && progress.partition)
    return fill(_("Creating the filesystem on partition {1}…"), {number_text(progress.partition)});
  return partition_step_title(progress.step) + "…";
}

std::string table_type_text(TableType type, const std::string& table_name) {
  switch (type) {
    case TableType::none: return _("no partition table");
    case TableType::gpt: return "GPT";
    case TableType::mbr: return "MBR";
    case TableType::other: return table_name;
  }
  return table_name;
}

std::string partition_type_text(const LayoutPartition& partition) {
  const std::string& guid = partition.type_guid;
  if (!guid.empty()) {
    if (guid == gpt_type::efi_system) return _("EFI system partition");
    if (guid == gpt_type::bios_boot) return _("BIOS boot partition");
    if (guid == gpt_type::linux_swap) return _("Linux swap");
    if (guid == gpt_type::linux_filesystem) return _("Linux filesystem");
    if (guid == gpt_type::basic_data) return _("Windows data (FAT, exFAT, NTFS)");
    return partition.type_name.empty() ? guid : partition.type_name;
  }
  if (partition.container) return _("Extended partition");
  switch (partition.type_code) {
    case mbr_type::linux_filesystem: return _("Linux filesystem");
    case mbr_type::linux_swap: return _("Linux swap");
    case mbr_type::fat32_lba: return "FAT32";
    case mbr_type::ntfs_exfat: return "NTFS / exFAT";
    case 0xef: return _("EFI system partition");
    default: break;
  }
  if (!partition.type_name.empty()) return partition.type_name;
  char code[8];
  std::snprintf(code, sizeof code, "0x%02x", partition.type_code);
  return code;
}

std::string filesystem_text(const std::string& filesystem) {
  if (filesystem.empty()) return p_("a partition without one", "no filesystem");
  if (filesystem == "swap") return "Swap";
  if (const Filesystem* row = find_filesystem(filesystem)) return std::string(row->name);
  return filesystem;
}

std::string drive_use_text(const DriveUse& use) {
  switch (use.kind) {
    case DriveUse::Kind::mounted:
      if (use.programs.empty())
        return fill(_("{1} is mounted at {2}."), {use.node, use.where});
      return fill(_("{1} is mounted at {2} and used by: {3}."), {use.node, use.where, programs_text(use.programs)});
    case DriveUse::Kind::swap:
      return fill(_("{1} is an active swap area."), {use.node});
    case DriveUse::Kind::holder:
      return fill(_("{1} is built on {2} (LVM, encryption or RAID)."), {use.where, use.node});
    case DriveUse::Kind::claimed:
      return fill(_("The kernel does not let go of {1}: it is mounted elsewhere (in a container, say) or held by a program for itself alone."), {use.node});
  }
  return {};
}

std::string drive_checked_text(const std::string& drive) {
  return fill(_("{1} is the drive that was confirmed, and nothing of it is in use."), {drive});
}

std::string table_written_text(TableType type, const std::vector<LayoutPartition>& partitions) {
  std::string list;
  for (const LayoutPartition& partition : partitions)
    list += (list.empty() ? "" : ", ") + _("partition ") + number_text(partition.number) + " (" +
            size_text(partition.size) + _(" from ") + size_text(partition.start) + ", " +
            partition_type_text(partition) + ")";
  if (list.empty())
    return fill(_("{1} without partitions written."), {table_type_text(type)});
  return fill(_("{1} written: {2}."), {table_type_text(type), list});
}

std::string kernel_shows_text(const std::vector<LayoutPartition>& partitions) {
  if (partitions.empty()) return _("The kernel shows no partition.");
  std::string list;
  for (const LayoutPartition& partition : partitions)
    list += (list.empty() ? "" : ", ") + number_text(partition.number) + (partition.node.empty() ? "" : " (" + partition.node + ")");
  // TRANSLATORS: {1} is the list of the partitions' numbers, "1 (/dev/sdb1), 2 (/dev/sdb2)"
  return fill(n_("The kernel shows partition {1}.", "The kernel shows partitions {1}.", partitions.size()), {list});
}

std::string signatures_erased_text(const std::vector<Signature>& erased) {
  const std::string zeroed = _(" The first and the last MiB are overwritten with zeros.");
  if (erased.empty()) return _("No signature found.") + zeroed;
  return _("Erased: ") + signatures_text(erased) + "." + zeroed;
}

std::string only_new_signatures_text(const std::string& drive, const std::string& table, const std::string& partition,
                                     const std::string& filesystem) {
  return fill(_("{1} holds only the new partition table ({2}), {3} only {4}."), {drive, table, partition, filesystem});
}

std::string fstab_removed_text(int removed) {
  if (removed < 0)
    return _("/etc/fstab could not be locked, read or replaced; the file is unchanged.");
  return fill(_("{1} removed."), {lines_text(static_cast<std::size_t>(removed))});
}

}  // namespace kelvari
