// The drive list page: the rebuild of the list, the Apply button, the fstab backup, and the
// unmount and format windows opened from a row.
#include <string>
#include <vector>

#include "app/main_window.hpp"
#include "core/mounts.hpp"
#include "core/texts.hpp"
#include "format/format_window.hpp"
#include "inventory/block_devices.hpp"
#include "inventory/drive_row.hpp"
#include "mount/backup.hpp"
#include "mount/mounting.hpp"
#include "mount/unmount.hpp"
#include "mount/unmount_dialog.hpp"
#include "ui/alert.hpp"

namespace kelvari {

namespace {

std::string joined(const std::vector<std::string>& devices) {
  std::string text;
  for (const auto& device : devices) text += (text.empty() ? "" : ", ") + device;
  return text;
}

}  // namespace

// Every row and record is thrown away, then each block device but a swap area gets its record
// and its row in the same step, so partitions[i] always describes the i-th row. Nothing is
// kept from one scan to the next.
void KelvariWindow::scan_disks() {
  while (auto* child = drive_list.get_first_child()) drive_list.remove(*child);
  partitions.clear();

  for_each_block_device([this](const BlockDevice& device) {
    auto record = partition_record(device);
    if (!record) return;
    append_row(*record, device.type.has_value(), probe_row(*record));
    partitions.push_back(*record);
  });
}

void KelvariWindow::append_row(Partition& record, bool has_type, const RowProbes& probes) {
  DriveRow& row = append_drive_row(drive_list, record, has_type, probes);
  // Copies, not the record: the records are replaced while the handlers run.
  row.signal_unmount().connect(
      [this, device = record.device, mount_point = probes.mount_point] { open_unmount_dialog(device, mount_point); });
  row.signal_format().connect([this, device = record.device] { open_format_window(device); });
}

std::string KelvariWindow::get_mount_point(const std::string& device) { return find_mount_point(device); }

// Mounts every ticked, free partition at its target directory, appends its fstab entry,
// rebuilds the drive list and says how it went. Success is claimed only when every partition
// that was tried is mounted and entered; otherwise the alert names the devices that failed.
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

void KelvariWindow::on_backup_clicked() {
  if (!backup_fstab()) return;
  show_alert(*this, tr("Backup erstellt", "Backup created"),
             tr("Eine Sicherung wurde erstellt.", "A backup has been created."));
}

void KelvariWindow::open_unmount_dialog(const std::string& device, const std::string& mount_point) {
  // The callback holds its own copy of the device path: the records are replaced while it runs.
  unmount_dialog = std::make_unique<UnmountDialog>(
      *this, device, mount_point, [this, device](bool remove) { finish_unmount(device, remove); });
  unmount_dialog->show();
}

void KelvariWindow::finish_unmount(const std::string& device, bool remove_from_fstab) {
  bool fstab_updated = true;
  if (!unmount_partition(device, remove_from_fstab, fstab_updated)) {
    show_alert(*this, tr("Fehler", "Error"),
               tr("Konnte Laufwerk nicht aushängen.\nMöglicherweise wird es noch verwendet?",
                  "Could not unmount drive.\nDevice may be in use?"));
    return;
  }
  scan_disks();
  std::string detail = tr("Laufwerk wurde ausgehängt.", "Drive has been unmounted.");
  if (!fstab_updated)
    detail += "\n" + tr("/etc/fstab konnte aber nicht aktualisiert werden; seine Einträge stehen noch darin.",
                        "But /etc/fstab could not be updated; its entries are still in it.");
  show_alert(*this, tr("Erfolgreich", "Success"), detail);
}

void KelvariWindow::open_format_window(const std::string& device) {
  // The assignment destroys the window held before, after the new one is built.
  format_window = std::make_unique<FormatWindow>(*this, device, [this] { scan_disks(); });
  format_window->set_visible(true);
}

}  // namespace kelvari
