/*
 * Turns the facts that the partition changes return into the German or English sentences a person
 * reads: headings, results, refusals, failures, progress and the record's lines. Each sentence is
 * composed whole in both languages and tr picks one, so the word order can differ between them. A
 * result's text first looks at ok; when it is false, the refusal is worded, or else the failure.
 * The functions keep no state and do nothing to a drive, so what they say is as true as the facts
 * handed in, and drive names appear as given.
 */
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

// The marks are chosen by their own tr call. Where this is used inside a sentence that is itself
// passed to tr, both versions of that sentence get the marks of the language in use, and the
// version that is shown therefore fits.
std::string quoted(const std::string& text) { return tr("„" + text + "“", "“" + text + "”"); }

// Gives an empty string for an empty list, which would leave a sentence ending in "used by: ".
// drive_use_text therefore tests the list before it chooses the sentence with programs in it.
std::string programs_text(const std::vector<Holder>& programs) {
  std::string text;
  for (const Holder& program : programs)
    text += (text.empty() ? "" : ", ") + program.name + " (PID " + std::to_string(program.pid) + ")";
  return text;
}

// "Partition 2 (/dev/sdb2)", or without the node while the kernel has none for it.
std::string capitalized_partition(int number, const std::string& node) {
  // Stands at the start of a sentence or line, hence the capital letter. The word is the same in
  // German and English, so no tr is needed.
  return "Partition " + number_text(number) + (node.empty() ? "" : " (" + node + ")");
}

std::string lines_text(std::size_t count) {
  // Zero takes the plural, so a count of 0 reads "0 lines". That case does occur, when a removal
  // succeeded but found nothing to remove.
  return count == 1 ? tr("1 Zeile", "1 line") : tr(std::to_string(count) + " Zeilen", std::to_string(count) + " lines");
}

std::string firmware_text(Firmware firmware) { return firmware == Firmware::uefi ? "UEFI" : "BIOS"; }

std::string void_partition_text(const VoidPartition& partition) {
  // A LayoutPartition with nothing but its type GUID filled in is enough to borrow the wording of
  // partition_type_text. It depends on the GUID being set: with an empty one that function would
  // go on to read the entry as an MBR partition.
  LayoutPartition entry;
  entry.type_guid = partition.type_guid;
  std::string text = partition.node.empty() ? capitalized_partition(partition.number, "") : partition.node;
  text += ": " + partition_type_text(entry) + ", " + size_text(partition.size);
  // Swap is left out because the type text already says it. The BIOS boot partition has an empty
  // filesystem and is left out too, since filesystem_text would otherwise add "no filesystem" to
  // it.
  if (!partition.filesystem.empty() && partition.filesystem != "swap") text += ", " + filesystem_text(partition.filesystem);
  return text;
}

// Shared by the result texts for the case that ok is false. A refusal comes first because it means
// nothing was written, while a failure also needs result.changed to say how far things went. With
// neither set the text is empty.
std::string failed_or_refused(const PartitionOutcome& result) {
  if (result.refusal) return partition_refusal_text(result.drive, result.refusal);
  if (result.failure) return partition_failure_text(result.drive, *result.failure, result.changed);
  return {};
}

}  // namespace

std::string partition_heading(PartitionAction action, bool ok) {
  // The switch has no default on purpose of use: a compiler that warns about unhandled enumerators
  // can then point out an action added without a heading. Such a value would otherwise reach the
  // last return and give an empty heading.
  switch (action) {
    case PartitionAction::new_partition:
      return ok ? tr("Partition erstellt", "Partition created")
                : tr("Fehler beim Erstellen der Partition", "Error creating partition");
    case PartitionAction::delete_partition:
      return ok ? tr("Partition gelöscht", "Partition deleted")
                : tr("Fehler beim Löschen der Partition", "Error deleting partition");
    case PartitionAction::new_table:
      return ok ? tr("Neue Partitionstabelle geschrieben", "New partition table written")
                : tr("Fehler beim Schreiben der Partitionstabelle", "Error writing partition table");
    case PartitionAction::restore:
      return ok ? tr("Laufwerk wiederhergestellt", "Drive restored")
                : tr("Fehler beim Wiederherstellen des Laufwerks", "Error restoring drive");
    case PartitionAction::void_layout:
      return ok ? tr("Laufwerk für Void vorbereitet", "Drive prepared for Void")
                : tr("Fehler beim Vorbereiten des Laufwerks", "Error preparing drive");
  }
  return {};
}

std::string partition_refusal_text(const std::string& drive, const PartitionRefusal& refusal) {
  // Begins with a space so that it can follow a finished sentence directly. It is appended where
  // the sentence itself does not say that the drive is untouched; in_use and stopped, for example,
  // say so in their own words.
  const std::string nothing = tr(" Es wurde nichts geändert.", " Nothing was changed.");
  switch (refusal.reason) {
    case Reason::none:
      return {};
    case Reason::not_a_drive:
      return tr(drive + " ist kein ganzes Laufwerk, das eine Partitionstabelle tragen kann.",
                drive + " is not a whole drive that can hold a partition table.");
    case Reason::drive_changed:
      return drive_changed_text(drive) + nothing;
    case Reason::system_disk:
      return tr(drive + " trägt das laufende System; seine Partitionen werden hier nicht geändert.",
                drive + " carries the running system; its partitions are not changed here.");
    case Reason::in_use: {
      std::string text = tr("Von " + drive + " ist noch etwas in Benutzung; es wurde nichts geändert.",
                            "Something of " + drive + " is still in use; nothing was changed.");
      // One line for each use, below the first sentence, so that a drive with two mounted
      // partitions gives three lines and the user sees everything that has to be released.
      for (const DriveUse& use : refusal.uses) text += "\n" + drive_use_text(use);
      return text;
    }
    case Reason::unwritable:
      // EROFS gets its own sentence because there is something the user can do about it, such as
      // moving the switch of an SD card. Other errors are shown with the system's own message,
      // since reading and writing can fail for many reasons.
      if (refusal.error == EROFS)
        return tr(drive + " ist schreibgeschützt (bei einer SD-Karte: der Schieber an ihrer Seite); es wurde nichts "
                          "geändert.",
                  drive + " is write-protected (on an SD card: the switch at its side); nothing was changed.");
      return tr(drive + " lässt sich nicht lesen oder beschreiben (" + system_message(refusal.error) + ")." + nothing,
                drive + " cannot be read or written (" + system_message(refusal.error) + ")." + nothing);
    case Reason::stopped:
      return tr("Abgebrochen, bevor etwas geschrieben wurde: " + drive + " ist unverändert.",
                "Stopped before anything was written: " + drive + " is unchanged.");
    case Reason::unknown_filesystem:
      return tr("Das Dateisystem " + quoted(refusal.filesystem) + " kann hier nicht angelegt werden." + nothing,
                "The filesystem " + quoted(refusal.filesystem) + " cannot be made here." + nothing);
    case Reason::label:
      // label_problem_text needs the filesystem's row of the table, not just its id. When the id
      // is not found there, the general sentence below is used instead, so that no null pointer is
      // dereferenced.
      if (const Filesystem* filesystem = find_filesystem(refusal.filesystem))
        return label_problem_text(*filesystem, refusal.label) + nothing;
      return tr("Die Bezeichnung passt nicht zum Dateisystem.", "The label does not suit the filesystem.") + nothing;
    case Reason::tools_missing:
      // The installer's failure text comes first because it holds the cause. The sentence about
      // the drive follows on a line of its own, since that text is about packages and does not
      // mention the drive.
      return install_failure_text(refusal.install) +
             tr("\nAuf " + drive + " wurde nichts geändert.", "\nNothing was changed on " + drive + ".");
    case Reason::no_table:
      return tr(drive + " hat keine Partitionstabelle. Legen Sie zuerst eine neue Partitionstabelle an.",
                drive + " has no partition table. Create a new partition table first.");
    case Reason::foreign_table:
      return tr("Die Partitionstabelle von " + drive + " ist weder eine GPT noch ein MBR; dieses Programm ändert sie nicht.",
                "The partition table of " + drive + " is neither a GPT nor an MBR; this program does not change it.");
    case Reason::no_free_range:
      return tr("An dieser Stelle von " + drive + " ist kein freier Bereich (mehr). Lesen Sie das Laufwerk neu ein.",
                "There is no free space at that place of " + drive + " (any more). Read the drive again.");
    case Reason::inside_extended:
      return tr("Dieser freie Bereich liegt in einer erweiterten Partition und nimmt nur logische Partitionen auf; "
                "dieses Programm legt keine an.",
                "This free space lies inside an extended partition, which takes logical partitions only; this "
                "program does not make them.");
    case Reason::fifth_primary:
      return tr("Ein MBR hat höchstens vier primäre Partitionen, und " + drive +
                    " hat schon vier. Löschen Sie eine davon, oder legen Sie eine GPT an (dabei geht alles auf dem "
                    "Laufwerk verloren).",
                "An MBR holds at most four primary partitions, and " + drive +
                    " has four already. Delete one of them, or create a GPT instead (which erases everything on the "
                    "drive).");
    case Reason::table_full:
      return tr("Alle Einträge der GPT von " + drive + " sind belegt.", "Every entry of the GPT of " + drive + " is in use.");
    case Reason::too_large:
      // needed_bytes is what was asked for and available_bytes what the range has: asking for 12
      // GiB in a range of 10 GiB reads "holds only" the 10, "not" the 12. For too_small the same
      // fields appear the other way round in the sentence, the need first.
      return tr("Der freie Bereich fasst nur " + size_text(refusal.available_bytes) + ", nicht " +
                    size_text(refusal.needed_bytes) + "." + nothing,
                "The free space holds only " + size_text(refusal.available_bytes) + ", not " +
                    size_text(refusal.needed_bytes) + "." + nothing);
    case Reason::too_small:
      return tr("Dafür ist zu wenig Platz: Nötig sind " + size_text(refusal.needed_bytes) + ", vorhanden sind " +
                    size_text(refusal.available_bytes) + "." + nothing,
                "There is too little room for it: it needs " + size_text(refusal.needed_bytes) + ", and there are " +
                    size_text(refusal.available_bytes) + "." + nothing);
    case Reason::no_such_partition:
      return tr(drive + " hat keine Partition " + number_text(refusal.number) + " (mehr).",
                drive + " has no partition " + number_text(refusal.number) + " (any more).");
    case Reason::holds_logical:
      return tr("Partition " + number_text(refusal.number) + " von " + drive +
                    " ist eine erweiterte Partition mit logischen Partitionen darin; löschen Sie zuerst diese.",
                "Partition " + number_text(refusal.number) + " of " + drive +
                    " is an extended partition with logical partitions in it; delete those first.");
    case Reason::beyond_mbr:
      // available_bytes is the limit of the table here, not the size of the drive. With sectors of
      // 512 bytes, 2^32 sectors come to 2199023255552 bytes, which is 2 TiB; with sectors of 4096
      // bytes it is eight times that.
      return tr("Ein MBR reicht nur bis " + size_text(refusal.available_bytes) + ", " + drive +
                    " ist größer; wählen Sie für dieses Laufwerk eine GPT." + nothing,
                "An MBR reaches only " + size_text(refusal.available_bytes) + ", and " + drive +
                    " is larger; choose a GPT for this drive." + nothing);
    case Reason::not_removable:
      return tr(drive + " ist weder ein USB-Laufwerk noch eine SD-Karte; nur diese werden so wiederhergestellt.",
                drive + " is neither a USB drive nor an SD card; only those are restored this way.");
  }
  return {};
}

std::string partition_failure_text(const std::string& drive, const PartitionFailure& failure, bool changed) {
  // What the tool, libfdisk or the kernel said goes on a new line below the sentence and stays in
  // its own language. Without a message nothing is added, not even the line break.
  const std::string said = failure.message.empty() ? "" : "\n" + failure.message;
  switch (failure.step) {
    // These two steps come before anything is written, and what goes wrong in them has its reasons
    // among the refusals, such as tools_missing. They have no sentence of their own here, so the
    // last return gives just the message, if there is one.
    case PartitionStep::check:
    case PartitionStep::install_tools:
      break;
    case PartitionStep::erase_signatures:
      // Two different outcomes of one step: erasing ran but a later look still found signatures,
      // which are listed, or erasing itself failed, which is explained by the message. A list that
      // is not empty decides for the first.
      if (!failure.left.empty())
        return tr("Auf " + drive + " sind nach dem Löschen noch Signaturen übrig: " + signatures_text(failure.left) + ".",
                  "Signatures are left on " + drive + " after erasing: " + signatures_text(failure.left) + ".");
      return tr("Die alten Signaturen auf " + drive + " konnten nicht gelöscht werden." + said,
                "The old signatures on " + drive + " could not be erased." + said);
    case PartitionStep::write_table:
      // changed covers the whole change, not this step alone. If old signatures were erased before
      // the table failed, it is already true, and the sentence below, which speaks of a table that
      // may be incomplete, is used. Only with nothing written at all may the text say so.
      if (!changed)
        return tr("Die Änderung der Partitionstabelle von " + drive + " ließ sich nicht vorbereiten; es wurde nichts "
                  "geschrieben." + said,
                  "The change of the partition table of " + drive + " could not be prepared; nothing was written." + said);
      return tr("Die Partitionstabelle von " + drive + " konnte nicht geschrieben werden; sie ist möglicherweise "
                "unvollständig." + said,
                "The partition table of " + drive + " could not be written; it may be incomplete." + said);
    case PartitionStep::tell_kernel:
      // Partition numbers start at 1, so 0 means that no single partition is concerned. With a
      // number, that partition's device did not appear; with 0, the kernel did not take the table
      // as a whole, and the advice is to restart or plug the drive in again.
      if (failure.partition)
        return tr("Die Tabelle ist geschrieben, aber das Gerät für Partition " + number_text(failure.partition) +
                      " ist nicht erschienen." + said,
                  "The table is written, but the device of partition " + number_text(failure.partition) +
                      " did not appear." + said);
      return tr("Die Tabelle von " + drive + " ist geschrieben, aber der Kernel hat sie nicht übernommen; sie gilt "
                "nach einem Neustart oder wenn das Laufwerk neu angesteckt wird." + said,
                "The table of " + drive + " is written, but the kernel did not take it; it takes effect after a "
                "restart or when the drive is plugged in again." + said);
    case PartitionStep::create_filesystem:
      // The table has been written by this point, so the sentence says first that the partition
      // exists. The user then knows that a filesystem is missing and not the partition itself.
      return tr("Die Partition ist angelegt, aber das Dateisystem auf Partition " + number_text(failure.partition) +
                    " nicht: " + failure.tool + " endete mit dem Status " + std::to_string(failure.status) + "." + said,
                "The partition is made, but not the filesystem on partition " + number_text(failure.partition) + ": " +
                    failure.tool + " ended with status " + std::to_string(failure.status) + "." + said);
    case PartitionStep::fstab:
      // Deleting comes before the edit of /etc/fstab, so the partition is gone even though the
      // step failed. The text has to say both, or the user might try the delete again.
      return tr("Die Partition ist gelöscht, aber ihre Zeilen in /etc/fstab konnten nicht entfernt werden: Die Datei "
                "ließ sich nicht sperren, lesen oder ersetzen. Sie ist unverändert.",
                "The partition is deleted, but its lines in /etc/fstab could not be removed: the file could not be "
                "locked, read or replaced. It is unchanged.");
    case PartitionStep::verify:
      return tr("Auf " + drive + " ist noch etwas, das nicht dorthin gehört: " + signatures_text(failure.left) + ".",
                "Something is left on " + drive + " that does not belong there: " + signatures_text(failure.left) + ".");
  }
  return said;
}

std::string partition_result_text(const NewPartitionResult& result) {
  if (!result.ok) return failed_or_refused(result);
  std::string what = size_text(result.size) + ", " + filesystem_text(result.filesystem);
  // A label belongs to a filesystem, so it is mentioned just when there is one to carry it.
  // Without a filesystem, the line above has already put "no filesystem" after the size.
  if (!result.filesystem.empty() && !result.label.empty())
    what += tr(", Bezeichnung " + quoted(result.label), ", label " + quoted(result.label));
  return tr(capitalized_partition(result.number, result.node) + " ist angelegt: " + what + ".",
            capitalized_partition(result.number, result.node) + " was created: " + what + ".");
}

std::string partition_result_text(const DeletePartitionResult& result) {
  if (!result.ok) return failed_or_refused(result);
  // The node is the one the partition had before the delete. It can be empty when the kernel had
  // none for it, and the sentence then begins with a general subject.
  std::string text = tr((result.node.empty() ? std::string("Die Partition") : result.node) + " ist gelöscht.",
                        (result.node.empty() ? std::string("The partition") : result.node) + " was deleted.");
  const std::size_t lines = result.fstab_lines.size();
  // This tests whether the optional holds a value, not whether the number is above zero: a removal
  // that found no line holds 0 and reads "0 lines". With no value, because removal failed or was
  // not asked for, the lines found before the delete are reported as still there, and nothing is
  // said when there were none.
  if (result.fstab_removed)
    text += " " + tr(lines_text(static_cast<std::size_t>(*result.fstab_removed)) + " in /etc/fstab, die sie nannten, "
                         "sind entfernt.",
                     lines_text(static_cast<std::size_t>(*result.fstab_removed)) + " of /etc/fstab that named it " +
                         (*result.fstab_removed == 1 ? "was" : "were") + " removed.");
  else if (lines)
    text += " " + tr("/etc/fstab nennt sie noch in " + lines_text(lines) + ".",
                     "/etc/fstab still names it in " + lines_text(lines) + ".");
  return text;
}

std::string partition_result_text(const NewTableResult& result) {
  if (!result.ok) return failed_or_refused(result);
  return tr(result.drive + " hat jetzt eine leere Partitionstabelle (" + table_type_text(result.type) +
                "); was vorher darauf war, ist nicht mehr zu sehen.",
            result.drive + " now has an empty partition table (" + table_type_text(result.type) +
                "); what was on it before is no longer to be seen.");
}

std::string restored_summary(const RestoreResult& result) {
  // Has neither a subject nor a full stop, so that it can be set into a longer sentence, as the
  // result text for a restored drive does after its colon.
  return tr("1 Partition, ", "1 partition, ") + filesystem_text(result.filesystem) + ", " +
         size_text(result.partition_size) + tr(", Bezeichnung ", ", label ") + result.label;
}

std::string partition_result_text(const RestoreResult& result) {
  if (!result.ok) return failed_or_refused(result);
  return tr(result.drive + " ist wieder ein normales Laufwerk (" + table_type_text(result.type) + "): " +
                restored_summary(result) + ".",
            result.drive + " is a normal drive again (" + table_type_text(result.type) + "): " +
                restored_summary(result) + ".");
}

std::string void_installer_text(const VoidLayoutResult& result) {
  std::vector<std::string> lines;
  // The steps are collected as separate lines and joined at the end, because their number depends
  // on the layout. UEFI with swap gives five lines; BIOS without swap gives three: this one, the
  // root partition and the boot loader.
  lines.push_back(tr("Im void-installer unter „Partition“ nichts mehr ändern.",
                     "In void-installer, change nothing more under “Partition”."));
  // partition() gives a null pointer for a role the layout does not have, and the step is then
  // dropped. A BIOS layout has no EFI partition; its BIOS boot partition gets no line because it
  // has no filesystem to mount.
  if (const VoidPartition* efi = result.partition(VoidPartition::Role::efi))
    lines.push_back(tr("Unter „Filesystems“ " + efi->node + " als vfat mit dem Einhängepunkt /boot/efi wählen.",
                       "Under “Filesystems”, choose " + efi->node + " as vfat mounted at /boot/efi."));
  if (const VoidPartition* swap = result.partition(VoidPartition::Role::swap))
    lines.push_back(tr("Unter „Filesystems“ " + swap->node + " als swap wählen.",
                       "Under “Filesystems”, choose " + swap->node + " as swap."));
  // The filesystem is named by its id, such as ext4, and not through filesystem_text, because the
  // user has to find this word among the installer's choices.
  if (const VoidPartition* root = result.partition(VoidPartition::Role::root))
    lines.push_back(tr("Unter „Filesystems“ " + root->node + " als " + root->filesystem +
                           " mit dem Einhängepunkt / wählen.",
                       "Under “Filesystems”, choose " + root->node + " as " + root->filesystem + " mounted at /."));
  lines.push_back(tr("Unter „BootLoader“ " + result.bootloader_disk + " wählen.",
                     "Under “BootLoader”, choose " + result.bootloader_disk + "."));
  std::string text;
  for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

std::string partition_result_text(const VoidLayoutResult& result) {
  if (!result.ok) return failed_or_refused(result);
  std::string text = tr(result.drive + " ist für die Installation von Void vorbereitet (GPT, " +
                            firmware_text(result.firmware) + "):",
                        result.drive + " is prepared for installing Void (GPT, " + firmware_text(result.firmware) + "):");
  // The partitions are listed in the order of the vector, which is their order on the drive, one
  // to a line. The steps for the installer follow, so the nodes named there can be compared with
  // the list.
  for (const VoidPartition& partition : result.partitions) text += "\n" + void_partition_text(partition);
  return text + "\n" + void_installer_text(result);
}

std::string partition_step_title(PartitionStep step) {
  // The titles carry no closing mark, because partition_progress_text adds "…" to them while the
  // step runs. As with the headings, a step without a case here would give an empty title.
  switch (step) {
    case PartitionStep::check: return tr("Laufwerk prüfen", "Check the drive");
    case PartitionStep::install_tools: return tr("Werkzeuge installieren", "Install the tools");
    case PartitionStep::erase_signatures: return tr("Alte Signaturen löschen", "Erase the old signatures");
    case PartitionStep::write_table: return tr("Partitionstabelle schreiben", "Write the partition table");
    case PartitionStep::tell_kernel: return tr("Neue Tabelle an den Kernel geben", "Hand the new table to the kernel");
    case PartitionStep::create_filesystem: return tr("Dateisystem anlegen", "Create the filesystem");
    case PartitionStep::fstab: return tr("Zeilen aus /etc/fstab entfernen", "Remove the lines from /etc/fstab");
    case PartitionStep::verify: return tr("Ergebnis prüfen", "Check the result");
  }
  return {};
}

std::string partition_progress_text(const PartitionProgress& progress) {
  // The flag counts for this step alone; if it were still set in a later step, it would be
  // ignored. It replaces the title because waiting for another program's lock could otherwise look
  // like an installation that hangs.
  if (progress.step == PartitionStep::install_tools && progress.waiting_for_database)
    return tr("Warte auf die Paketdatenbank…", "Waiting for the package database…");
  // With several new partitions, as in the Void layout, the number shows which one is being worked
  // on. While it is still 0, the general title of the step is used.
  if (progress.step == PartitionStep::create_filesystem && progress.partition)
    return tr("Dateisystem auf Partition " + number_text(progress.partition) + " anlegen…",
              "Creating the filesystem on partition " + number_text(progress.partition) + "…");
  return partition_step_title(progress.step) + "…";
}

std::string table_type_text(TableType type, const std::string& table_name) {
  switch (type) {
    case TableType::none: return tr("keine Partitionstabelle", "no partition table");
    case TableType::gpt: return "GPT";
    case TableType::mbr: return "MBR";
    // table_name matters for this kind alone: the program has no wording of its own for such
    // tables, so the name handed in is shown unchanged. Callers that deal with a GPT or an MBR can
    // leave it out.
    case TableType::other: return table_name;
  }
  return table_name;
}

std::string partition_type_text(const LayoutPartition& partition) {
  const std::string& guid = partition.type_guid;
  // A type GUID that is set marks a GPT entry, and the branch returns in every case, so the MBR
  // code below is not looked at for it. Types unknown here fall back to type_name, and without one
  // to the GUID itself, so the text is not empty.
  if (!guid.empty()) {
    if (guid == gpt_type::efi_system) return tr("EFI-Systempartition", "EFI system partition");
    if (guid == gpt_type::bios_boot) return tr("BIOS-Boot-Partition", "BIOS boot partition");
    if (guid == gpt_type::linux_swap) return tr("Linux-Swap", "Linux swap");
    if (guid == gpt_type::linux_filesystem) return tr("Linux-Dateisystem", "Linux filesystem");
    if (guid == gpt_type::basic_data) return tr("Windows-Daten (FAT, exFAT, NTFS)", "Windows data (FAT, exFAT, NTFS)");
    return partition.type_name.empty() ? guid : partition.type_name;
  }
  // Tested before the type code because extended partitions come with more than one code, 0x05 and
  // 0x0f among them. The flag covers them together.
  if (partition.container) return tr("Erweiterte Partition", "Extended partition");
  switch (partition.type_code) {
    case mbr_type::linux_filesystem: return tr("Linux-Dateisystem", "Linux filesystem");
    case mbr_type::linux_swap: return tr("Linux-Swap", "Linux swap");
    case mbr_type::fat32_lba: return "FAT32";
    case mbr_type::ntfs_exfat: return "NTFS / exFAT";
    case 0xef: return tr("EFI-Systempartition", "EFI system partition");
    default: break;
  }
  if (!partition.type_name.empty()) return partition.type_name;
  // The last resort, a code without wording here and without a type_name. Two digits are kept, so
  // a code of 7 would read "0x07"; for one byte that is four characters and the closing zero,
  // which fits in the eight.
  char code[8];
  std::snprintf(code, sizeof code, "0x%02x", partition.type_code);
  return code;
}

std::string filesystem_text(const std::string& filesystem) {
  if (filesystem.empty()) return tr("ohne Dateisystem", "no filesystem");
  // Swap is handled before the lookup in the filesystem table, so its text does not depend on a
  // row being there. An id that the lookup does not find is shown as it stands.
  if (filesystem == "swap") return "Swap";
  if (const Filesystem* row = find_filesystem(filesystem)) return std::string(row->name);
  return filesystem;
}

std::string drive_use_text(const DriveUse& use) {
  // The meaning of use.where depends on the kind: for a mount it is the mount point, for a holder
  // the device built on top of the node. Swap and claimed do not use it.
  switch (use.kind) {
    case DriveUse::Kind::mounted:
      if (use.programs.empty())
        return tr(use.node + " ist unter " + use.where + " eingehängt.", use.node + " is mounted at " + use.where + ".");
      return tr(use.node + " ist unter " + use.where + " eingehängt und wird benutzt von: " + programs_text(use.programs) + ".",
                use.node + " is mounted at " + use.where + " and used by: " + programs_text(use.programs) + ".");
    case DriveUse::Kind::swap:
      return tr(use.node + " ist ein aktiver Auslagerungsbereich (Swap).", use.node + " is an active swap area.");
    case DriveUse::Kind::holder:
      return tr("Auf " + use.node + " ist " + use.where + " aufgebaut (LVM, Verschlüsselung oder RAID).",
                use.where + " is built on " + use.node + " (LVM, encryption or RAID).");
    case DriveUse::Kind::claimed:
      // Here the kernel's refusal is known but not who is behind it, so the text names the likely
      // causes instead of a place or a program.
      return tr("Der Kernel gibt " + use.node + " nicht frei: Es ist anderswo eingehängt (etwa in einem Container) "
                "oder wird von einem Programm für sich allein benutzt.",
                "The kernel does not let go of " + use.node + ": it is mounted elsewhere (in a container, say) or "
                "held by a program for itself alone.");
  }
  return {};
}

std::string drive_checked_text(const std::string& drive) {
  // States both points as facts, so it belongs after the check of the drive's identity and the
  // check for uses have both passed, not between them.
  return tr(drive + " ist das bestätigte Laufwerk, und nichts davon ist in Benutzung.",
            drive + " is the drive that was confirmed, and nothing of it is in use.");
}

std::string table_written_text(TableType type, const std::vector<LayoutPartition>& partitions) {
  std::string list;
  // The start is given in bytes and worded like a size: 1048576 reads as an offset of 1 MiB. Two
  // partitions thus become "partition 1 (size from start, type), partition 2 (…)", in the order of
  // the vector.
  for (const LayoutPartition& partition : partitions)
    list += (list.empty() ? "" : ", ") + tr("Partition ", "partition ") + number_text(partition.number) + " (" +
            size_text(partition.size) + tr(" ab ", " from ") + size_text(partition.start) + ", " +
            partition_type_text(partition) + ")";
  if (list.empty())
    return tr(table_type_text(type) + " ohne Partitionen geschrieben.", table_type_text(type) + " without partitions written.");
  return tr(table_type_text(type) + " geschrieben: " + list + ".", table_type_text(type) + " written: " + list + ".");
}

std::string kernel_shows_text(const std::vector<LayoutPartition>& partitions) {
  // Handled apart because the sentence below would end after "partitions" with nothing to name. It
  // is the expected outcome after a new empty table or after the last partition was deleted.
  if (partitions.empty()) return tr("Der Kernel zeigt keine Partition.", "The kernel shows no partition.");
  std::string list;
  for (const LayoutPartition& partition : partitions)
    list += (list.empty() ? "" : ", ") + number_text(partition.number) + (partition.node.empty() ? "" : " (" + partition.node + ")");
  // The singular and the plural are separate sentences, since the article and the noun change in
  // German. The empty list has been dealt with above, so the other case means two or more.
  return partitions.size() == 1 ? tr("Der Kernel zeigt Partition " + list + ".", "The kernel shows partition " + list + ".")
                                : tr("Der Kernel zeigt die Partitionen " + list + ".", "The kernel shows partitions " + list + ".");
}

std::string signatures_erased_text(const std::vector<Signature>& erased) {
  // Added whether or not a signature was found, because the two MiB are overwritten in either
  // case. A caller must therefore use this text after the zeros have been written.
  const std::string zeroed = tr(" Das erste und das letzte MiB sind mit Nullen überschrieben.",
                                " The first and the last MiB are overwritten with zeros.");
  if (erased.empty()) return tr("Keine Signatur gefunden.", "No signature found.") + zeroed;
  return tr("Gelöscht: ", "Erased: ") + signatures_text(erased) + "." + zeroed;
}

std::string only_new_signatures_text(const std::string& drive, const std::string& table, const std::string& partition,
                                     const std::string& filesystem) {
  return tr(drive + " trägt nur die neue Partitionstabelle (" + table + "), " + partition + " nur " + filesystem + ".",
            drive + " holds only the new partition table (" + table + "), " + partition + " only " + filesystem + ".");
}

std::string fstab_removed_text(int removed) {
  // A negative number stands for failure, while 0 is a success that removed nothing. The test has
  // to come before the conversion below: as a std::size_t of 64 bits, -1 would read as
  // 18446744073709551615 lines.
  if (removed < 0)
    return tr("/etc/fstab ließ sich nicht sperren, lesen oder ersetzen; die Datei ist unverändert.",
              "/etc/fstab could not be locked, read or replaced; the file is unchanged.");
  return tr(lines_text(static_cast<std::size_t>(removed)) + " entfernt.", lines_text(static_cast<std::size_t>(removed)) + " removed.");
}

}  // namespace kelvari
