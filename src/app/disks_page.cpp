// The drive list page: the rebuild of the list, the Apply button, the fstab backup, and the
// unmount and format windows opened from a row.
#include <glibmm/main.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include <sigc++/adaptors/track_obj.h>

#include "app/main_window.hpp"
#include "core/jobs.hpp"
#include "core/mounts.hpp"
#include "core/texts.hpp"
#include "core/worker.hpp"
#include "format/format_messages.hpp"
#include "format/format_window.hpp"
#include "format/installer.hpp"
#include "inventory/block_devices.hpp"
#include "inventory/drive_row.hpp"
#include "inventory/identity.hpp"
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

// What a refused device holds now, as the changed-device warning names it.
std::string holding(const std::string& type, const std::string& uuid) {
  if (type.empty()) return tr("kein Dateisystem", "no filesystem");
  return type + ", UUID " + (uuid.empty() ? tr("keine", "none") : uuid);
}

// What the removal did to /etc/fstab, for the unmount's result alert.
std::string removal_note(const UnmountOutcome& outcome) {
  if (!outcome.fstab_updated)
    return tr("/etc/fstab konnte aber nicht aktualisiert werden; seine Einträge stehen noch darin.",
              "But /etc/fstab could not be updated; its entries are still in it.");
  const int n = outcome.removed_lines;
  if (n == 0) return tr("In /etc/fstab stand keine Zeile für dieses Laufwerk.", "No line of /etc/fstab named this drive.");
  return tr("Aus /etc/fstab entfernt: ", "Removed from /etc/fstab: ") + std::to_string(n) +
         (n == 1 ? tr(" Zeile.", " line.") : tr(" Zeilen.", " lines."));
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
  DeviceTags listed;
  listed.type = has_type ? record.fs_type : "";
  listed.uuid = record.uuid;
  listed.label = record.label;
  row.signal_format().connect([this, device = record.device, listed] { open_format_window(device, listed); });
}

std::string KelvariWindow::get_mount_point(const std::string& device) { return find_mount_point(device); }

// Mounts every ticked, free partition at its target directory, appends its fstab entry,
// rebuilds the drive list and says how it went. The installations and mounts run on a worker,
// with copies of the rows; the button stays insensitive until their end has been shown.
void KelvariWindow::on_apply_clicked() {
  if (applying) return;
  std::vector<MountRequest> requests;
  for (const Partition& p : partitions) {
    if (!p.check_button || !p.check_button->get_active() || p.in_fstab || p.mounted) continue;
    requests.push_back({p.device, p.uuid, p.fs_type, p.target_button ? std::string(p.target_button->get_label()) : ""});
  }
  if (requests.empty()) {
    finish_apply(requests, {});
    return;
  }
  applying = true;
  apply_button->set_sensitive(false);
  // Dropped unrun when the window is gone by the time the work ends.
  sigc::slot<void(const std::vector<MountOutcome>&)> finish = sigc::track_object(
      [this, requests](const std::vector<MountOutcome>& outcomes) { finish_apply(requests, outcomes); }, *this);
  run_in_worker<std::vector<MountOutcome>>(
      [requests, hold = hold_job()] { return mount_partitions(requests); },
      [finish](std::vector<MountOutcome> outcomes) { finish(outcomes); },
      // No thread could be started: no row was tried, and each says so.
      std::vector<MountOutcome>(requests.size(), MountOutcome{MountStatus::mount_failed,
                                                              std::system_category().message(EAGAIN), {}, {}}));
}

// Success is claimed only when something was mounted and every partition that was tried is
// mounted and entered; a failure names the device and what mount or the installation said; a
// refusal is a warning of its own.
void KelvariWindow::finish_apply(const std::vector<MountRequest>& requests, const std::vector<MountOutcome>& outcomes) {
  applying = false;
  apply_button->set_sensitive(true);
  int mounted = 0;
  std::vector<std::string> not_mounted;
  std::vector<std::string> not_entered;
  for (std::size_t i = 0; i < requests.size() && i < outcomes.size(); ++i) {
    const MountRequest& p = requests[i];
    const MountOutcome& outcome = outcomes[i];
    switch (outcome.status) {
      case MountStatus::mounted:
        ++mounted;
        break;
      case MountStatus::no_uuid:
        show_alert(*this, tr("Warnung", "Warning"),
                   tr(p.device + " hat keine UUID und kann daher keinen fstab-Eintrag erhalten; "
                                 "es wurde nicht eingehängt.",
                      p.device + " has no UUID and so cannot get an fstab entry; it was not mounted."));
        break;
      case MountStatus::install_failed:
        not_mounted.push_back(tr("Konnte nicht eingehängt werden: ", "Could not be mounted: ") + p.device + "\n" +
                              install_failure_text(outcome.install));
        break;
      case MountStatus::not_empty:
        show_alert(*this, tr("Warnung", "Warning"),
                   tr("Das Verzeichnis ist nicht leer!", "Directory is not empty!"));
        break;
      case MountStatus::changed: {
        const std::string shown = holding(p.fs_type, p.uuid), now = holding(outcome.found.type, outcome.found.uuid);
        show_alert(*this, tr("Warnung", "Warning"),
                   tr(p.device + " enthält nicht mehr, was die Liste zeigte (" + shown + "), sondern " + now +
                          ". Es wurde weder eingehängt noch in /etc/fstab eingetragen; die Liste ist neu eingelesen.",
                      p.device + " no longer holds what the list showed (" + shown + ") but " + now +
                          ". It was neither mounted nor entered into /etc/fstab; the list has been read again."));
        break;
      }
      case MountStatus::mount_failed:
        not_mounted.push_back(tr("Konnte nicht eingehängt werden: ", "Could not be mounted: ") + p.device +
                              (outcome.reason.empty() ? "" : "\n" + outcome.reason));
        break;
      case MountStatus::entry_failed:
        not_entered.push_back(p.device);
        break;
    }
  }

  scan_disks();

  if (!not_mounted.empty() || !not_entered.empty()) {
    std::string detail;
    for (const auto& failure : not_mounted) detail += (detail.empty() ? "" : "\n\n") + failure;
    if (!not_entered.empty())
      detail += (detail.empty() ? "" : "\n\n") +
                tr("Eingehängt, aber /etc/fstab konnte nicht ergänzt werden für: ",
                   "Mounted, but /etc/fstab could not be updated for: ") +
                joined(not_entered);
    show_alert(*this, tr("Fehler", "Error"), detail);
  } else if (mounted > 0) {
    show_alert(*this, tr("Erfolgreich ausgeführt!", "Successfully applied!"),
               tr("Die Laufwerke wurden eingehängt.", "The drives have been mounted."));
  } else if (requests.empty()) {
    show_alert(*this, tr("Nichts zu tun", "Nothing to do"),
               tr("Kein freies Laufwerk ist angehakt.", "No free drive is ticked."));
  }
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
  const UnmountOutcome outcome = unmount_device(device, remove_from_fstab);
  if (!outcome.unmounted) {
    show_alert(*this, tr("Fehler", "Error"),
               tr("Konnte Laufwerk nicht aushängen.\nMöglicherweise wird es noch verwendet?",
                  "Could not unmount drive.\nDevice may be in use?") +
                   (outcome.reason.empty() ? "" : "\n\n" + outcome.reason));
    return;
  }
  scan_disks();
  std::string detail = tr("Laufwerk wurde ausgehängt.", "Drive has been unmounted.");
  if (remove_from_fstab) detail += "\n" + removal_note(outcome);
  show_alert(*this, tr("Erfolgreich", "Success"), detail);
}

void KelvariWindow::open_format_window(const std::string& device, const std::optional<DeviceTags>& listed) {
  // The list is as old as its last rebuild: another stick may sit under the row's node by now.
  if (listed && !holds_as_listed(probe_fresh(device), *listed)) {
    // The rebuild destroys the row whose button brought us here: it waits until the click is over.
    Glib::signal_idle().connect_once(sigc::track_object(
        [this, device] {
          scan_disks();
          const AlertText text = drive_changed_format_text(device);
          show_alert(*this, text.heading, text.detail);
        },
        *this));
    return;
  }
  // The assignment destroys the window held before, after the new one is built.
  format_window = std::make_unique<FormatWindow>(*this, device, [this] { scan_disks(); });
  format_window->set_visible(true);
}

}  // namespace kelvari
