// The timestamped copy of /etc/fstab that the header bar's backup button makes.
#pragma once

#include <cstddef>
#include <string>

#include "core/step_log.hpp"

namespace kelvari {

// The local time now as "YYYYmmdd_HHMMSS".
std::string get_timestamp();

// "/etc/fstab.backup." followed by the timestamp.
std::string backup_path(const std::string& timestamp);

struct BackupOutcome {
  bool ok = false;
  std::string path;    // the backup's name
  std::string reason;  // why it failed: the file and the system's message ("Read-only file system")
  std::size_t bytes = 0;  // how many it copied
  StepLog log;         // the copy, with how many bytes it wrote or why it failed
};

// Copies /etc/fstab byte for byte to backup_path(get_timestamp()), replacing a backup of the
// same second. ok only when the whole copy was written, flushed and closed. On any failure no
// file is left under the backup name, so a later restore never picks up an empty or cut-off
// copy.
BackupOutcome make_fstab_backup();

}  // namespace kelvari
