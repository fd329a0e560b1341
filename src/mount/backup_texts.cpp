/*
 * Builds the wording for an fstab backup, with tr given the German and the English version of each
 * text. The two step functions return a Text that calls tr when it is run, while the other
 * functions return finished strings.
 */
#include "mount/backup_texts.hpp"

namespace kelvari {

std::string backup_button_text() { return tr("fstab sichern", "Backup fstab"); }

Text backup_step() {
  return [] { return tr("/etc/fstab kopieren", "Copy /etc/fstab"); };
}

Text backup_step_meaning(const BackupOutcome& outcome) {
  // The fields are copied because the Text may be run after outcome is gone. The language is
  // chosen at each call, but a failure's reason is passed on as it is.
  return [ok = outcome.ok, path = outcome.path, bytes = outcome.bytes, reason = outcome.reason] {
    if (!ok) return reason;
    const std::string count = std::to_string(bytes);
    return tr(count + " Bytes nach " + path + " geschrieben", count + " bytes written to " + path);
  };
}

std::string backup_heading(const BackupOutcome& outcome) {
  return outcome.ok ? tr("Backup erstellt", "Backup created") : tr("Sicherung fehlgeschlagen", "Backup failed");
}

std::string backup_detail(const BackupOutcome& outcome) {
  if (outcome.ok) return tr("Eine Sicherung wurde erstellt: ", "A backup has been created: ") + outcome.path;
  return tr("/etc/fstab konnte nicht gesichert werden.", "/etc/fstab could not be backed up.") + "\n\n" + outcome.reason;
}

}  // namespace kelvari
