// Every text of the mount options: the form's controls and notes, why an option is refused, the
// steps the jobs record and the result of a save, in German and English, made when shown.
#pragma once

#include <string>
#include <vector>

#include "core/fstab.hpp"
#include "core/texts.hpp"
#include "mount/mount_options.hpp"

namespace kelvari {

struct EditResult;

// The row's buttons: beside a ticked row's target, and in the menu of a row that fstab lists.
std::string options_button_text();       // "Optionen…" / "Options…"
std::string edit_options_button_text();  // "Optionen bearbeiten…" / "Edit Options…"
// The Options button's tooltip: the line Apply will append with the options chosen in the form,
// or (none chosen yet) that it writes the default ones.
std::string options_button_tooltip(const std::string& chosen_line);

// The form.
std::string options_window_title(const std::string& device);
std::string options_heading(const std::string& device, const std::string& type);
// The account's name, or "Benutzer 1001" / "user 1001" for a uid the database does not know.
std::string account_text(const Account& account);
// "Gehört anna" / "Owned by anna"; ext4 and Btrfs: "Obersten Ordner anna geben" / "Give anna the top folder".
std::string owner_text(OwnerWay way, const Account& owner);
std::string owner_tooltip(OwnerWay way, const Account& owner, mode_t fmask, mode_t dmask);
// Why the owner's box of an ext4 or Btrfs filesystem is greyed out.
std::string top_folder_unavailable_text(bool mounted);
std::string owner_choice_text();  // "Besitzer:" / "Owner:"
std::string read_only_text();      // "Nur lesen" / "Read-only"
std::string read_only_tooltip();
std::string at_boot_text();        // "Beim Start einhängen" / "Mount at boot"
// Why nofail stays, or why the system's own drive has none.
std::string at_boot_tooltip(bool nofail);
std::string compress_text();       // "Komprimieren (zstd)" / "Compress (zstd)"
std::string compress_tooltip();
std::string subvolume_text();     // "Teilvolume:" / "Subvolume:"
std::string top_level_text();      // the entry for no subvol= option
std::string subvolumes_unread_text();
std::string expert_text();        // "Weitere Optionen:" / "Further options:"
std::string expert_tooltip();
std::string driver_note(const std::string& type);  // which NTFS or exFAT driver mounts it, and its package
std::string line_label(bool edit);  // what the shown line is
std::string reading_text();         // while the form reads the line, accounts and subvolumes
std::string saving_text();
std::string no_line_text();         // edit: no line names the device any more
std::string cancel_text();
std::string accept_text(bool edit);  // "OK" for a new entry, "Speichern" / "Save" for a line

// Why the options cannot be written.
std::string option_problem_text(const OptionProblem& problem);

// The steps the jobs record.
Text subvolume_mount_step();
Text subvolume_list_step();
Text subvolume_umount_step();
Text remount_step();
Text remount_back_step();
Text trial_mount_step();
Text trial_umount_step();
Text rewrite_step();
Text rewrite_meaning(LineEdit edit);
Text top_folder_step_title(const std::string& dir, const Account& owner);
Text top_folder_meaning(TopFolder outcome, int error);

// The result of a save.
std::string edit_heading(const EditResult& result);
std::string edit_detail(const EditResult& result);
bool edit_succeeded(const EditResult& result);

}  // namespace kelvari
