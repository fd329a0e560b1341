// The drive list page: the rebuild of the list, the Apply button, the fstab backup, and the
// unmount and format windows opened from a row.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sigc++/adaptors/track_obj.h>

#include "app/main_window.hpp"
#include "core/mounts.hpp"
#include "core/texts.hpp"
#include "core/worker.hpp"
#include "format/format_window.hpp"
#include "inventory/drive_probes.hpp"
#include "inventory/drive_row.hpp"
#include "inventory/drive_scan.hpp"
#include "inventory/uevent_monitor.hpp"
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

void KelvariWindow::scan_disks() {
  // The flags are read now: the action that asked for the rebuild changed them.
  if (last_scan) rebuild_drive_list(false, list_drives(*last_scan, tr("Unformatiert", "Unformatted")));
  start_scan();
}

void KelvariWindow::follow_hotplug(const std::vector<Uevent>& events) {
  for (const auto& event : events)
    if (!event.devname.empty()) drive_probes->forget(event.devname, last_scan ? last_scan->block_devices : std::vector<BlockEntry>{});
  // Both lists follow when the scan comes back.
  usb_list_follows_scan = true;
  start_scan();
}

bool KelvariWindow::drive_list_settled() const {
  return scan_running == 0 && (!drive_probes || drive_probes->pending() == 0);
}

// Reading every device's signature takes as long as the slowest devices: it runs off the
// interface thread, one scan at a time. A scan asked for while one runs follows it.
void KelvariWindow::start_scan() {
  ++scans_asked;
  if (scan_running) return;
  scan_running = scans_asked;
  // Dropped unrun when the window is gone by the time the scan ends.
  sigc::slot<void(std::shared_ptr<const DriveScan>)> landed = sigc::track_object(
      [this](std::shared_ptr<const DriveScan> scan) {
        const bool asked_again = scans_asked != scan_running;
        scans_landed = scan_running;
        scan_running = 0;
        last_scan = std::move(scan);
        rebuild_drive_list(true, last_scan->drives);
        if (usb_list_follows_scan) {
          usb_list_follows_scan = false;
          show_usb_targets(last_scan->usb_targets, true);
        }
        if (asked_again) start_scan();
      },
      *this);
  run_in_worker<std::shared_ptr<const DriveScan>>(
      [unformatted = tr("Unformatiert", "Unformatted")] { return std::make_shared<const DriveScan>(scan_drives(unformatted)); },
      [landed](std::shared_ptr<const DriveScan> scan) { landed(std::move(scan)); },
      std::make_shared<const DriveScan>());
}

DriveRow* KelvariWindow::row_of(const std::string& device) {
  for (const auto& record : partitions)
    if (record.device == device) return record.row;
  return nullptr;
}

// The rows of the last scan's devices, with their flags read now; what takes a drive's answer
// (its kind and SMART health) follows from the probes. The list and partitions always agree:
// partitions[i] describes the i-th row.
void KelvariWindow::rebuild_drive_list(bool keep_unchanged_rows, std::vector<ScannedDrive> drives) {

  std::vector<Partition> old = std::move(partitions);
  partitions.clear();
  std::map<std::pair<std::string, std::string>, DriveRow::Choice> choices;
  for (const auto& record : old)
    if (record.row) choices[{record.device, record.uuid}] = record.row->choice();

  // A row whose facts are unchanged stays, as long as the kept rows keep their order (they do
  // unless a device came back under another number); it keeps whatever the user set on it.
  std::set<DriveRow*> kept;
  std::size_t next_old = 0;
  for (auto& drive : drives) {
    Partition* reusable = nullptr;
    if (keep_unchanged_rows) {
      for (std::size_t i = next_old; i < old.size(); ++i) {
        if (old[i].row && old[i].device == drive.record.device && old[i].row->facts() == drive.facts) {
          reusable = &old[i];
          next_old = i + 1;
          break;
        }
      }
    }
    if (reusable) {
      kept.insert(reusable->row);
      partitions.push_back(*reusable);
      continue;
    }
    DriveRow& row = make_drive_row(drive.record, drive.facts);
    // Copies, not the record: the records are replaced while the handlers run.
    row.signal_unmount().connect([this, device = drive.record.device, mount_point = drive.facts.mount_point] {
      open_unmount_dialog(device, mount_point);
    });
    row.signal_format().connect([this, device = drive.record.device] { open_format_window(device); });
    if (keep_unchanged_rows) {
      const auto choice = choices.find({drive.record.device, drive.record.uuid});
      if (choice != choices.end()) row.take_choice(choice->second);
    }
    partitions.push_back(drive.record);
  }

  // Answers known from before go to the new rows while they are not shown yet, which costs the
  // toolkit less. Rows that stayed keep waiting for the answers they were waiting for.
  std::vector<std::string> devices;
  for (const auto& record : partitions) devices.push_back(record.device);
  if (keep_unchanged_rows)
    drive_probes->update(devices, last_scan->block_devices);
  else
    drive_probes->start(devices, last_scan->block_devices);

  for (auto* child = drive_list.get_first_child(); child;) {
    auto* next = child->get_next_sibling();
    if (!kept.count(dynamic_cast<DriveRow*>(child))) drive_list.remove(*child);
    child = next;
  }
  for (std::size_t i = 0; i < partitions.size(); ++i) {
    if (!kept.count(partitions[i].row)) drive_list.insert(*partitions[i].row, static_cast<int>(i));
  }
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
