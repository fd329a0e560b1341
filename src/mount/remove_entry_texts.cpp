/*
 * Words the question asked before a device's fstab lines are removed, and the heading and detail
 * shown afterwards. All of it is returned as finished strings, so each function has to be called
 * when its text is shown.
 */
#include "mount/remove_entry_texts.hpp"

#include "core/texts.hpp"

namespace kelvari {

std::string remove_entry_button_text() { return tr("Eintrag entfernen", "Remove Entry"); }

EntryQuestion remove_entry_question(const std::string& device, const std::vector<std::string>& lines) {
  // Only exactly one line takes the singular; any other count takes the plural.
  const bool one = lines.size() == 1;
  // The three values fill heading, detail and confirm by position, so their order must follow
  // EntryQuestion.
  return {tr(one ? "Den Eintrag von " + device + " aus /etc/fstab entfernen?"
                 : "Die Einträge von " + device + " aus /etc/fstab entfernen?",
             one ? "Remove the entry of " + device + " from /etc/fstab?"
                 : "Remove the entries of " + device + " from /etc/fstab?"),
          tr(one ? "Diese Zeile wird entfernt; das System hängt das Gerät dann beim Start nicht mehr ein:\n\n"
                 : "Diese Zeilen werden entfernt; das System hängt das Gerät dann beim Start nicht mehr ein:\n\n",
             one ? "This line is removed; the system then no longer mounts the device at boot:\n\n"
                 : "These lines are removed; the system then no longer mounts the device at boot:\n\n") +
              joined(lines, "\n"),
          tr("Entfernen", "Remove")};
}

std::string remove_entry_heading(const RemoveEntryResult& result) {
  return result.ok ? tr("Eintrag entfernt", "Entry removed")
                   : tr("/etc/fstab konnte nicht geändert werden", "/etc/fstab could not be changed");
}

std::string remove_entry_detail(const std::string& device, const RemoveEntryResult& result) {
  // Asked before the empty list: remove_entry leaves lines empty on failure too, which would
  // otherwise read as "No line named" the device.
  if (!result.ok)
    return tr("Die Datei bleibt, wie sie war. Vielleicht hält ein anderes Kelvari-Fenster sie gerade, oder sie ist "
              "schreibgeschützt.",
              "The file stays as it was. Another Kelvari window may be holding it, or it is read-only.");
  // A success without lines can happen when the entry went away between the question and the
  // removal.
  if (result.lines.empty())
    return tr("Keine Zeile nannte " + device + "; /etc/fstab bleibt unverändert.",
              "No line named " + device + "; /etc/fstab stays unchanged.");
  return tr("Entfernt aus /etc/fstab:\n\n", "Removed from /etc/fstab:\n\n") + joined(result.lines, "\n");
}

}  // namespace kelvari
