// Every text of the partition changes, in German and English, made when shown: the headings and
// sentences of their results and refusals, the titles and meanings of the steps in their
// records, the progress line, and the names of tables, partition types and filesystems. Sizes
// come from size_text.
#pragma once

#include <string>
#include <vector>

#include "partitions/drive_layout.hpp"
#include "partitions/partition_changes.hpp"

namespace kelvari {

enum class PartitionAction { new_partition, delete_partition, new_table, restore, void_layout };

// The result window's heading: "Partition erstellt" / "Partition created", or the action's own
// error title ("Fehler beim Erstellen der Partition" / "Error creating partition").
std::string partition_heading(PartitionAction action, bool ok);

// Why nothing was done, in whole sentences naming the drive.
std::string partition_refusal_text(const std::string& drive, const PartitionRefusal& refusal);
// What failed once the drive was being written, and what the drive holds now (changed or not).
std::string partition_failure_text(const std::string& drive, const PartitionFailure& failure, bool changed);

// The result of each change as the window says it; a refused or failed result gets the
// refusal's or the failure's text.
std::string partition_result_text(const NewPartitionResult& result);
std::string partition_result_text(const DeletePartitionResult& result);
std::string partition_result_text(const NewTableResult& result);
std::string partition_result_text(const RestoreResult& result);
std::string partition_result_text(const VoidLayoutResult& result);

// What the drive became, in a few words: "1 Partition, exFAT, 58.6 GiB, Bezeichnung USB" /
// "1 partition, exFAT, 58.6 GiB, label USB".
std::string restored_summary(const RestoreResult& result);
// What to choose in void-installer, one sentence a line.
std::string void_installer_text(const VoidLayoutResult& result);

// A step's title in the progress window and the record.
std::string partition_step_title(PartitionStep step);
// The progress window's line: the step, with the partition where it names one.
std::string partition_progress_text(const PartitionProgress& progress);

// "GPT", "MBR", "keine Partitionstabelle" / "no partition table", or libfdisk's name.
std::string table_type_text(TableType type, const std::string& table_name = {});
// The type of a partition in words: the program's own for the types it writes, libfdisk's
// English name for the others.
std::string partition_type_text(const LayoutPartition& partition);
// A filesystem id as shown: the table's name ("FAT32", "exFAT"), "Swap", or "ohne Dateisystem" /
// "no filesystem" for none.
std::string filesystem_text(const std::string& filesystem);
// One use of a drive in a sentence: "/dev/sdb1 ist unter /media/stick eingehängt (von bash, PID
// 4711, benutzt)." / "/dev/sdb1 is mounted at /media/stick (used by bash, PID 4711)."
std::string drive_use_text(const DriveUse& use);

// The meanings of steps in a record.
std::string drive_checked_text(const std::string& drive);
std::string table_written_text(TableType type, const std::vector<LayoutPartition>& partitions);
std::string kernel_shows_text(const std::vector<LayoutPartition>& partitions);
std::string signatures_erased_text(const std::vector<Signature>& erased);
std::string only_new_signatures_text(const std::string& drive, const std::string& table,
                                     const std::string& partition, const std::string& filesystem);
std::string fstab_removed_text(int removed);

}  // namespace kelvari
