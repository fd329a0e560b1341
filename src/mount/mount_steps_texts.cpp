/*
 * Builds the titles and results of the shared mount steps as functions that choose between German
 * and English each time they are called, not when the step runs. Each of them captures copies of
 * its arguments, because the record is shown after the step's own variables are gone. A capture by
 * reference would dangle.
 */
#include "mount/mount_steps_texts.hpp"

namespace kelvari {

Text mount_point_step(const std::string& dir) {
  return [dir] { return tr("Einhängepunkt " + dir + " anlegen", "Create the mount point " + dir); };
}

Text mount_point_meaning(bool created, const std::string& failure) {
  return [created, failure] {
    // The failure is asked first: created is false after a failure too, which would otherwise read
    // as "was there already".
    if (!failure.empty()) return failure;
    return created ? tr("angelegt", "created") : tr("war schon da", "was there already");
  };
}

Text target_check_step(const std::string& target) {
  return [target] { return tr("In " + target + " nachsehen", "Look into " + target); };
}

Text target_check_meaning(bool occupied) {
  return [occupied] {
    return occupied ? tr("Es liegt etwas darin; darüber wird nichts eingehängt.",
                         "It holds something; nothing is mounted over it.")
                    : tr("leer oder noch nicht da", "empty or not there yet");
  };
}

Text mount_step(const std::string& device, const std::string& target) {
  return [device, target] { return tr(device + " unter " + target + " einhängen", "Mount " + device + " at " + target); };
}

Text fstab_add_step() {
  return [] { return tr("Den Eintrag in /etc/fstab ergänzen", "Add the entry to /etc/fstab"); };
}

Text fstab_added_meaning(bool ok, const std::string& line) {
  return [ok, line] {
    return ok ? tr("Ergänzt: ", "Added: ") + line
              : tr("Die Datei konnte nicht gesperrt oder geschrieben werden; sie bleibt, wie sie war.",
                   "The file could not be locked or written; it stays as it was.");
  };
}

Text fstab_remove_step(const std::string& device) {
  return [device] {
    return tr("Die Zeilen von " + device + " aus /etc/fstab entfernen", "Remove the lines of " + device + " from /etc/fstab");
  };
}

Text fstab_removed_meaning(bool ok, const std::vector<std::string>& lines) {
  return [ok, lines] {
    // Must come before the test for no lines, or a failure that left the list empty would be
    // reported as an unchanged file.
    if (!ok)
      return tr("Die Datei konnte nicht gesperrt, gelesen oder ersetzt werden; sie bleibt, wie sie war.",
                "The file could not be locked, read or replaced; it stays as it was.");
    if (lines.empty()) return tr("Keine Zeile nannte es; die Datei bleibt unverändert.", "No line named it; the file stays unchanged.");
    // Two lines A and B give "Removed: 2 lines", then A and B on lines of their own. lines_text is
    // called in here so that its plural follows the language of the moment as well.
    return tr("Entfernt: ", "Removed: ") + lines_text(lines.size()) + "\n" + joined(lines, "\n");
  };
}

Text as_said(const std::string& words) {
  return [words] { return words; };
}

// Returns a finished string, not a Text, so the language is fixed by the call. Only 1 takes the
// singular; 0 gives "0 lines".
std::string lines_text(std::size_t count) {
  const std::string n = std::to_string(count);
  return count == 1 ? tr(n + " Zeile", n + " line") : tr(n + " Zeilen", n + " lines");
}

}  // namespace kelvari
