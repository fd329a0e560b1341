#include "mount/backup_texts.hpp"

namespace kelvari {

std::string backup_button_text() { return _("Backup fstab"); }

Text backup_step() {
  return [] { return _("Copy /etc/fstab"); };
}

Text backup_step_meaning(const BackupOutcome& outcome) {
  return [ok = outcome.ok, path = outcome.path, bytes = outcome.bytes, reason = outcome.reason] {
    if (!ok) return reason;
    const std::string count = std::to_string(bytes);
    return fill(_("{1} bytes written to {2}"), {count, path});
  };
}

std::string backup_heading(const BackupOutcome& outcome) {
  return outcome.ok ? _("Backup created") : _("Backup failed");
}

std::string backup_detail(const BackupOutcome& outcome) {
  if (outcome.ok) return _("A backup has been created: ") + outcome.path;
  return _("/etc/fstab could not be backed up.") + "\n\n" + outcome.reason;
}

}  // namespace kelvari
