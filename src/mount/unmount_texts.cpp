/*
 * Turns an UnmountOutcome and the dialog's fixed labels into German or English wording, keeping no
 * state of its own. The result's detail text builds on the outcome's flags: a failed unmount ends
 * it early, and the note on /etc/fstab is added only after a successful one.
 */
#include "mount/unmount_texts.hpp"

namespace kelvari {

namespace {

// What the removal did to /etc/fstab.
std::string removal_note(const UnmountOutcome& outcome) {
  // Tested before the count: a failed rewrite also leaves removed_lines at 0, which would
  // otherwise read as no line having named the drive.
  if (!outcome.fstab_updated)
    return tr("/etc/fstab konnte aber nicht aktualisiert werden; seine Einträge stehen noch darin.",
              "But /etc/fstab could not be updated; its entries are still in it.");
  const int n = outcome.removed_lines;
  if (n == 0) return tr("In /etc/fstab stand keine Zeile für dieses Laufwerk.", "No line of /etc/fstab named this drive.");
  // One removed line gives "Removed from /etc/fstab: 1 line.", three give "3 lines."
  return tr("Aus /etc/fstab entfernt: ", "Removed from /etc/fstab: ") + std::to_string(n) +
         (n == 1 ? tr(" Zeile.", " line.") : tr(" Zeilen.", " lines."));
}

}  // namespace

std::string unmount_button_text() { return tr("Aushängen", "Unmount"); }

std::string unmount_tooltip(bool holds_system) {
  return holds_system ? tr("Systemlaufwerk: Das laufende System braucht diesen Mount.",
                           "System drive: the running system needs this mount.")
                      : tr("Laufwerk aushängen", "Unmount drive");
}

std::string unmount_dialog_title() { return tr("Aushängen", "Unmount"); }
std::string mounted_at_text() { return tr("Eingehängt unter: ", "Mounted at: "); }
// The underscores mark mnemonics, shown only while Alt is held.
std::string also_remove_from_fstab_text() { return tr("Auch aus /etc/fstab _entfernen", "Also _remove from /etc/fstab"); }
std::string unmount_cancel_text() { return tr("_Abbrechen", "_Cancel"); }
std::string unmount_confirm_text() { return tr("A_ushängen", "_Unmount"); }

Text umount_step(const std::string& device, bool forced) {
  // Captured by value, since the text is made when shown, possibly after the caller's string is
  // gone.
  return [device, forced] {
    return forced ? tr(device + " mit Gewalt aushängen", "Unmount " + device + " by force")
                  : tr(device + " aushängen", "Unmount " + device);
  };
}

std::string unmount_heading(const UnmountOutcome& outcome) {
  return outcome.unmounted ? tr("Erfolgreich", "Success") : tr("Aushängen fehlgeschlagen", "Unmount failed");
}

std::string unmount_detail(const UnmountOutcome& outcome, bool remove_from_fstab) {
  if (!outcome.unmounted)
    return tr("Konnte Laufwerk nicht aushängen.\nMöglicherweise wird es noch verwendet?",
              "Could not unmount drive.\nDevice may be in use?") +
           (outcome.reason.empty() ? "" : "\n\n" + outcome.reason);
  std::string detail = tr("Laufwerk wurde ausgehängt.", "Drive has been unmounted.");
  // Without a requested removal the outcome keeps its defaults (true and 0), and the note would
  // claim that no line named the drive although none was looked for.
  if (remove_from_fstab) detail += "\n" + removal_note(outcome);
  return detail;
}

}  // namespace kelvari
