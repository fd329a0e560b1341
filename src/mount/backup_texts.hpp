// What the fstab backup says, made in the language in force when shown: the header bar button's
// name, the step of its record and its result.
#pragma once

#include <string>

#include "core/texts.hpp"
#include "mount/backup.hpp"

namespace kelvari {

std::string backup_button_text();  // "fstab sichern" / "Backup fstab"

Text backup_step();
Text backup_step_meaning(const BackupOutcome& outcome);

std::string backup_heading(const BackupOutcome& outcome);
std::string backup_detail(const BackupOutcome& outcome);

}  // namespace kelvari
