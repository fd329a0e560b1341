#include "pages/row_actions.hpp"

#include <stdexcept>

#include "check/check.hpp"
#include "check/check_texts.hpp"
#include "mount/drive_actions.hpp"
#include "mount/mount_now_texts.hpp"
#include "mount/mount_options_texts.hpp"
#include "mount/remove_entry_texts.hpp"
#include "mount/safe_removal_texts.hpp"
#include "mount/unmount_texts.hpp"
#include "pages/disks_page.hpp"
#include "pages/partition_action_texts.hpp"
#include "pages/partition_actions.hpp"
#include "pages/row_texts.hpp"

namespace kelvari {

namespace {

std::string type_of(const RowFacts& facts) { return facts.fs_type.value_or(""); }

bool fstab_only(const RowFacts& facts) {
  return row_state(facts.in_fstab, facts.mounted, facts.has_type) == RowState::fstab_only;
}

RowOffer check_or_repair(const RowFacts& facts, CheckMode mode) {
  const CheckOffer offer = check_offer(type_of(facts), facts.mounted, facts.on_system_disk);
  return mode == CheckMode::check ? RowOffer{offer.check_visible, offer.check_sensitive}
                                  : RowOffer{offer.repair_visible, offer.repair_sensitive};
}

const std::vector<RowActionEntry> table = {
    {RowAction::format, true, nullptr,
     [](const RowFacts& f) { return RowOffer{true, !f.mounted && !f.in_fstab && !f.on_system_disk}; },
     [](const RowFacts&) { return format_button_text(); },
     [](const RowFacts& f) { return format_tooltip(f.on_system_disk); },
     // What the row shows, for the window to check that the device still holds it.
     [](DisksPage& page, const RowFacts& f) {
       DeviceTags listed;
       listed.type = type_of(f);
       listed.uuid = f.uuid;
       listed.label = f.label;
       page.open_format_window(f.device, listed);
     }},
    // The running system's own mounts are not the user's to take away.
    {RowAction::unmount, true, "destructive-action",
     [](const RowFacts& f) { return RowOffer{true, f.mounted && !f.holds_system}; },
     [](const RowFacts&) { return unmount_button_text(); },
     [](const RowFacts& f) { return unmount_tooltip(f.holds_system); },
     [](DisksPage& page, const RowFacts& f) { page.open_unmount_dialog(f.device, f.mount_point); }},
    {RowAction::check, false, nullptr, [](const RowFacts& f) { return check_or_repair(f, CheckMode::check); },
     [](const RowFacts&) { return check_action_text(CheckMode::check); },
     [](const RowFacts& f) { return check_action_tooltip(CheckMode::check, type_of(f), f.mounted); },
     [](DisksPage& page, const RowFacts& f) { page.open_check_window(f.device, type_of(f), CheckMode::check); }},
    {RowAction::repair, false, nullptr, [](const RowFacts& f) { return check_or_repair(f, CheckMode::repair); },
     [](const RowFacts&) { return check_action_text(CheckMode::repair); },
     [](const RowFacts& f) { return check_action_tooltip(CheckMode::repair, type_of(f), f.mounted); },
     [](DisksPage& page, const RowFacts& f) { page.open_check_window(f.device, type_of(f), CheckMode::repair); }},
    // A partition of any drive but the system's; nothing of its drive may be mounted, since the
    // change holds the whole drive while it writes the table.
    {RowAction::delete_partition, false, nullptr,
     [](const RowFacts& f) { return RowOffer{f.partition_number > 0 && !f.on_system_disk, f.drive_mounted.empty()}; },
     [](const RowFacts&) { return partition_action_label(PartitionAction::delete_partition); },
     [](const RowFacts& f) {
       return f.drive_mounted.empty() ? partition_action_tooltip(PartitionAction::delete_partition)
                                      : mounted_reason_text(f.drive_mounted, f.drive);
     },
     [](DisksPage& page, const RowFacts& f) { page.partition_actions().delete_partition(f); }},
    {RowAction::mount_now, false, nullptr, [](const RowFacts& f) { return RowOffer{fstab_only(f), true}; },
     [](const RowFacts&) { return mount_now_button_text(); }, nullptr,
     [](DisksPage& page, const RowFacts& f) {
       run_mount_now(page.window(), page.jobs(), f.device, [reread = page.reread()](const MountNowResult&) { reread(); });
     }},
    {RowAction::remove_entry, false, nullptr, [](const RowFacts& f) { return RowOffer{fstab_only(f), true}; },
     [](const RowFacts&) { return remove_entry_button_text(); }, nullptr,
     [](DisksPage& page, const RowFacts& f) {
       confirm_remove_entry(
           page.window(), page.jobs(), f.device,
           [reread = page.reread(), recheck = page.boot_recheck()](const RemoveEntryResult& result) {
             reread();
             if (changed_fstab(result)) recheck();
           },
           page.boot_check_action());
     }},
    // The options of a line /etc/fstab has for the row, mounted or not; the running system's own
    // mounts keep theirs.
    {RowAction::edit_options, false, nullptr, [](const RowFacts& f) { return RowOffer{f.in_fstab && !f.holds_system, true}; },
     [](const RowFacts&) { return edit_options_button_text(); }, nullptr,
     [](DisksPage& page, const RowFacts& f) { page.open_options_editor(f); }},
    // A USB drive can be switched off once nothing of it is in use; the system's own never. The
    // whole drive goes, whichever of its rows asked.
    {RowAction::safely_remove, false, nullptr,
     [](const RowFacts& f) { return RowOffer{f.kind == DriveKind::usb && !f.on_system_disk, true}; },
     [](const RowFacts&) { return safe_removal_button_text(); }, nullptr,
     [](DisksPage& page, const RowFacts& f) {
       run_safe_removal(page.window(), page.jobs(), page.disk_of(f.device),
                        [reread = page.reread()](const RemovalResult&) { reread(); });
     }},
};

}  // namespace

const std::vector<RowActionEntry>& row_actions() { return table; }

const RowActionEntry& row_action(RowAction action) {
  for (const RowActionEntry& entry : table)
    if (entry.action == action) return entry;
  throw std::logic_error("a row action without an entry");
}

}  // namespace kelvari
