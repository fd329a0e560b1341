// Every word of the partition actions in the drive list, in German and English, made when shown:
// the actions' labels and tooltips (what each does, or why it cannot run now), their dialogs'
// titles, fields and buttons, the destructive questions that name the drive as it is when they
// are asked, and the progress windows' titles. What the changes report is partition_texts'.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "inventory/identity.hpp"
#include "partitions/partition_texts.hpp"
#include "ui/confirm.hpp"

namespace kelvari {

// The actions' labels, as the rows and the headings' menus show them.
std::string partition_action_label(PartitionAction action);
// What an action does, when it can run.
std::string partition_action_tooltip(PartitionAction action);

// Why an action cannot run now.
std::string mounted_reason_text(const std::string& mounted, const std::string& drive);
std::string extended_reason_text();
std::string mbr_full_reason_text();
std::string gpt_full_reason_text();
std::string foreign_table_reason_text();

// The drive as a question names it: "/dev/sdb (SanDisk Ultra, 58.6 GiB)".
std::string drive_named(const std::string& node, const DeviceIdentity& identity);
// A drive that is not there any more when the question was to be asked.
std::string drive_gone_heading();
std::string drive_gone_text(const std::string& node);

// The questions before each change.
Confirmation new_partition_question(const std::string& named, std::uint64_t size, const std::string& filesystem);
// lines: those of /etc/fstab that name the partition; with lines, the verb deletes it and removes
// them, and the alternative (delete_only_text) keeps them.
Confirmation delete_partition_question(const std::string& partition, const std::string& named,
                                       const std::vector<std::string>& lines);
std::string delete_only_text();
Confirmation new_table_question(const std::string& named, TableType type);
Confirmation restore_question(const std::string& named, TableType type, const std::string& filesystem,
                              const std::string& label);
Confirmation void_layout_question(const std::string& named, Firmware firmware, std::uint64_t swap_bytes,
                                  const std::string& root_filesystem);

// The dialogs.
std::string partition_dialog_title(PartitionAction action, const std::string& drive);
std::string partition_dialog_intro(PartitionAction action, const std::string& drive);
std::string partition_dialog_button(PartitionAction action);
std::string partition_cancel_text();
std::string free_range_text(std::uint64_t size, std::uint64_t start);
std::string all_free_space_text();
std::string size_mib_text();
std::string filesystem_field_text();
std::string no_filesystem_text();
std::string label_field_text();
std::string table_field_text();
std::string firmware_field_text();
std::string firmware_choice_text(Firmware firmware);
std::string swap_check_text();
std::string root_filesystem_field_text();

// The progress window's title while a change runs.
std::string partition_progress_title(PartitionAction action, const std::string& target);

}  // namespace kelvari
