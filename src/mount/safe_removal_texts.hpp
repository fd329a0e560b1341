// What Safely Remove says, made in the language in force when shown: the row's button, the steps
// of its record with what each look found, and the result.
#pragma once

#include <string>
#include <vector>

#include "core/texts.hpp"
#include "mount/safe_removal.hpp"

namespace kelvari {

std::string safe_removal_button_text();  // "Sicher entfernen" / "Safely Remove"

// The looks for what uses the drive: before anything is unmounted, after (with the exclusive
// open) and right before switching off; and what one found, from the result as it stands then
// (stopped: it stops the removal).
Text users_check_step(const std::string& disk);
Text claim_step(const std::string& disk);
Text writers_check_step(const std::string& disk);
Text removal_check_meaning(const RemovalResult& result, bool stopped);

// An unmount, the look for the programs behind one that failed, the check that nothing is left.
Text removal_umount_step(const std::string& mount_point);
Text holders_step(const std::string& mount_point);
Text holders_meaning(const std::vector<Holder>& holders);
Text unmounted_check_step(const std::string& disk);
Text still_mounted_meaning(const std::vector<std::string>& mount_points);

// The flush and each sysfs write; a failure of either is told as the system gives it (as_said).
Text flush_step(const std::string& disk);
Text power_off_step(const std::string& file);

std::string safe_removal_heading(const RemovalResult& result);
std::string safe_removal_detail(const std::string& disk, const RemovalResult& result);

}  // namespace kelvari
