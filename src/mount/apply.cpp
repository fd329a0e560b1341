// The Apply button: mounts every ticked, free partition at its target directory, appends its
// fstab entry, rebuilds the drive list and says how it went. Success is claimed only when
// every partition that was tried is mounted and entered; otherwise the alert names the
// devices that failed.
#include <string>
#include <vector>

#include "ui/alert.hpp"
#include "app/main_window.hpp"
#include "core/texts.hpp"
#include "mount/mounting.hpp"

namespace kelvari {

namespace {

std::string joined(const std::vector<std::string>& devices) {
  std::string text;
  for (const auto& device : devices) text += (text.empty() ? "" : ", ") + device;
  return text;
}

}  // namespace

void KelvariWindow::on_apply_clicked() {
  std::vector<std::string> not_mounted;
  std::vector<std::string> not_entered;
  for (const Partition& p : partitions) {
    if (!p.check_button || !p.check_button->get_active() || p.in_fstab || p.mounted) continue;
    const std::string target = p.target_button ? std::string(p.target_button->get_label()) : "";
    switch (mount_with_entry(p.device, p.uuid, p.fs_type, target)) {
      case MountResult::mounted:
        break;
      case MountResult::no_uuid:
        show_alert(*this, tr("Warnung", "Warning"),
                   tr(p.device + " hat keine UUID und kann daher keinen fstab-Eintrag erhalten; "
                                 "es wurde nicht eingehängt.",
                      p.device + " has no UUID and so cannot get an fstab entry; it was not mounted."));
        break;
      case MountResult::not_empty:
        show_alert(*this, tr("Warnung", "Warning"),
                   tr("Das Verzeichnis ist nicht leer!", "Directory is not empty!"));
        break;
      case MountResult::mount_failed:
        not_mounted.push_back(p.device);
        break;
      case MountResult::entry_failed:
        not_entered.push_back(p.device);
        break;
    }
  }

  scan_disks();

  if (not_mounted.empty() && not_entered.empty()) {
    show_alert(*this, tr("Erfolgreich ausgeführt!", "Successfully applied!"),
               tr("Die Laufwerke wurden eingehängt.", "The drives have been mounted."));
    return;
  }
  std::string detail;
  if (!not_mounted.empty())
    detail += tr("Konnte nicht eingehängt werden: ", "Could not be mounted: ") + joined(not_mounted);
  if (!not_entered.empty()) {
    if (!detail.empty()) detail += "\n";
    detail += tr("Eingehängt, aber /etc/fstab konnte nicht ergänzt werden für: ",
                 "Mounted, but /etc/fstab could not be updated for: ") +
              joined(not_entered);
  }
  show_alert(*this, tr("Fehler", "Error"), detail);
}

}  // namespace kelvari
