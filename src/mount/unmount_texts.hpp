// What Unmount says, made in the language in force when shown: the row's button, the
// confirmation window, the steps of its record and its result.
#pragma once

#include <string>

#include "core/texts.hpp"
#include "mount/unmount.hpp"

namespace kelvari {

// The row's button and its tooltip (why a system mount is not offered).
std::string unmount_button_text();  // "Aushängen" / "Unmount"
std::string unmount_tooltip(bool holds_system);

// The confirmation window: its title, "Eingehängt unter: " before the mount point, and its
// controls with their mnemonics.
std::string unmount_dialog_title();
std::string mounted_at_text();
std::string also_remove_from_fstab_text();
std::string unmount_cancel_text();
std::string unmount_confirm_text();

// "umount DEVICE" plainly or by force.
Text umount_step(const std::string& device, bool forced);

// The result, with what the removal did to /etc/fstab when one was asked for.
std::string unmount_heading(const UnmountOutcome& outcome);
std::string unmount_detail(const UnmountOutcome& outcome, bool remove_from_fstab);

}  // namespace kelvari
