/*
 * Holds one constant table that ties each table action to four functions: whether it is offered,
 * its label, its tooltip and what it runs. Drive facts and, for a free-space row, a range are
 * passed in on each call, and nothing is remembered between calls. Offer and tooltip draw on the
 * same reason strings, where an empty string means nothing stands in the way, so a greyed action
 * and its explanation agree. Running an action hands over to the page's partition actions.
 */
#include "pages/table_actions.hpp"

#include <stdexcept>

#include "pages/disks_page.hpp"
#include "pages/partition_action_texts.hpp"
#include "pages/partition_actions.hpp"
#include "partitions/partition_changes.hpp"

namespace kelvari {

namespace {

// A whole drive whose table the program may write: not the running system's.
bool own_table(const HeadingFacts& drive) { return can_hold_table(drive.disk) && !drive.disk.on_system_disk; }

// Why no partition fits into the range now, or empty.
std::string no_room_reason(const HeadingFacts& drive, const FreeRange& range) {
  // The first reason that applies wins, so a mounted device is reported before any limit of the
  // table itself.
  if (std::string busy = table_busy_reason(drive); !busy.empty()) return busy;
  if (range.in_extended) return extended_reason_text();
  // An MBR table has four primary slots: with three used this passes, with four the range is
  // refused although the space is free.
  if (drive.table == TableType::mbr && drive.primaries_used >= 4) return mbr_full_reason_text();
  // The limit counts only when max_partitions is set. With a limit of 128, the 128th partition
  // still fits and a 129th is refused.
  if (drive.table == TableType::gpt && drive.max_partitions && drive.partitions >= drive.max_partitions)
    return gpt_full_reason_text();
  return {};
}

std::string busy_or(const HeadingFacts& drive, PartitionAction action) {
  const std::string busy = table_busy_reason(drive);
  return busy.empty() ? partition_action_tooltip(action) : busy;
}

// The two values are kept apart on purpose: a mounted device leaves the action on show but unable
// to run, while applies being false withdraws it.
RowOffer whole_drive_offer(const HeadingFacts& drive, bool applies) {
  return {applies, table_busy_reason(drive).empty()};
}

// The entries are plain function pointers, so the lambdas capture nothing and take everything from
// their arguments. Labels are made on each call rather than stored, which lets them follow the
// language.
const std::vector<TableActionEntry> table = {
    {TableAction::new_partition, true,
     [](const HeadingFacts& d, const FreeRange* r) {
       // A heading passes a null range, which makes shown false; the test of shown on the next
       // line then keeps the null pointer from being dereferenced.
       const bool shown = r && own_table(d) && (d.table == TableType::gpt || d.table == TableType::mbr);
       return RowOffer{shown, shown && no_room_reason(d, *r).empty()};
     },
     [] { return partition_action_label(PartitionAction::new_partition); },
     [](const HeadingFacts& d, const FreeRange* r) {
       const std::string why = r ? no_room_reason(d, *r) : std::string();
       return why.empty() ? partition_action_tooltip(PartitionAction::new_partition) : why;
     },
     [](DisksPage& page, const HeadingFacts& d, const FreeRange* r) {
       if (r) page.partition_actions().new_partition({d, *r});
     }},
    {TableAction::new_table, false,
     [](const HeadingFacts& d, const FreeRange*) { return whole_drive_offer(d, own_table(d)); },
     [] { return partition_action_label(PartitionAction::new_table); },
     [](const HeadingFacts& d, const FreeRange*) { return busy_or(d, PartitionAction::new_table); },
     [](DisksPage& page, const HeadingFacts& d, const FreeRange*) { page.partition_actions().new_table(d); }},
    // For sticks and cards, and for a loop device, which stands for the image of one.
    {TableAction::restore, false,
     [](const HeadingFacts& d, const FreeRange*) {
       // The loop device is recognised by its nature and not its kind, hence the separate test.
       const bool stick = d.disk.kind == DriveKind::usb || d.disk.kind == DriveKind::sd || d.disk.nature == DeviceNature::loop;
       return whole_drive_offer(d, own_table(d) && stick);
     },
     [] { return partition_action_label(PartitionAction::restore); },
     [](const HeadingFacts& d, const FreeRange*) { return busy_or(d, PartitionAction::restore); },
     [](DisksPage& page, const HeadingFacts& d, const FreeRange*) { page.partition_actions().restore(d); }},
    // Not on a drive too small for the boot partition and a root that can still be updated.
    {TableAction::void_layout, false,
     [](const HeadingFacts& d, const FreeRange*) {
       // The bound is inclusive: a drive of exactly the two sizes added together is still offered.
       return whole_drive_offer(d, own_table(d) && d.disk.size_bytes >= efi_partition_bytes + void_root_minimum_bytes);
     },
     [] { return partition_action_label(PartitionAction::void_layout); },
     [](const HeadingFacts& d, const FreeRange*) { return busy_or(d, PartitionAction::void_layout); },
     [](DisksPage& page, const HeadingFacts& d, const FreeRange*) { page.partition_actions().void_layout(d); }},
};

}  // namespace

const std::vector<TableActionEntry>& table_actions() { return table; }

// Returns a reference into the constant table. A new TableAction value needs an entry there too,
// or looking it up throws.
const TableActionEntry& table_action(TableAction action) {
  for (const TableActionEntry& entry : table)
    if (entry.action == action) return entry;
  throw std::logic_error("a table action without an entry");
}

// Only the first mounted device is named, even when several are; after it is unmounted, the next
// one becomes the reason.
std::string table_busy_reason(const HeadingFacts& drive) {
  return drive.disk.mounted.empty() ? std::string() : mounted_reason_text(drive.disk.mounted.front(), drive.disk.node);
}

}  // namespace kelvari
