// The drive list page: the rebuild of the list, the Apply button, the fstab backup, and the
// unmount and format windows opened from a row.
#include <glibmm/main.h>

#include <cerrno>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <sigc++/adaptors/track_obj.h>

#include "app/main_window.hpp"
#include "core/jobs.hpp"
#include "core/mounts.hpp"
#include "core/texts.hpp"
#include "core/worker.hpp"
#include "format/format_messages.hpp"
#include "format/format_window.hpp"
#include "filesystems/installer.hpp"
#include "inventory/block_devices.hpp"
#include "inventory/drive_probes.hpp"
#include "pages/drive_row.hpp"
#include "inventory/drive_scan.hpp"
#include "inventory/identity.hpp"
#include "inventory/uevent_monitor.hpp"
#include "mount/backup.hpp"
#include "mount/mounting.hpp"
#include "mount/unmount.hpp"
#include "mount/unmount_dialog.hpp"
#include "ui/alert.hpp"
#include "ui/retire.hpp"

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

void KelvariWindow::scan_disks() {
  // The flags are read now: the action that asked for the rebuild changed them.
  if (last_scan)
    rebuild_drive_list(is_english == rows_in_english ? Rebuild::unchanged : Rebuild::everything,
                       list_drives(*last_scan, tr("Unformatiert", "Unformatted")));
  start_scan();
  // A scan under way began before the action: its flags are older than the rows just built.
  rows_asked = scans_asked;
}

void KelvariWindow::follow_hotplug(const std::vector<Uevent>& events) {
  for (const auto& event : events)
    if (!event.devname.empty()) drive_probes->forget(event.devname, last_scan ? last_scan->block_devices : std::vector<BlockEntry>{});
  // Both lists follow when the scan comes back.
  start_scan();
  usb_list_follows = scans_asked;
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
      [this, fills = usb_fills](std::shared_ptr<const DriveScan> scan) {
        const bool asked_again = scans_asked != scan_running;
        const bool older_than_rows = scan_running < rows_asked;
        scans_landed = scan_running;
        scan_running = 0;
        if (older_than_rows) {
          // The rows were rebuilt after an action since this scan began: it may show the state
          // from before the action. The scan asked for then follows at once.
          start_scan();
          return;
        }
        last_scan = std::move(scan);
        // A scan asked for in the other language comes back with the type texts of that one.
        const bool same_language = last_scan->english == is_english && rows_in_english == is_english;
        rebuild_drive_list(same_language ? Rebuild::with_choices : Rebuild::everything,
                           same_language ? last_scan->drives : list_drives(*last_scan, tr("Unformatiert", "Unformatted")));
        // Until a scan begun after the event has come back, each one brings the target list
        // nearer; a fill since the scan began (the Refresh button) is newer than it.
        if (usb_list_follows && fills == usb_fills) show_usb_targets(last_scan->usb_targets, true);
        if (scans_landed >= usb_list_follows) usb_list_follows = 0;
        if (asked_again) start_scan();
      },
      *this);
  run_in_worker<std::shared_ptr<const DriveScan>>(
      [unformatted = tr("Unformatiert", "Unformatted"), english = is_english] {
        auto scan = std::make_shared<DriveScan>(scan_drives(unformatted));
        scan->english = english;
        return std::shared_ptr<const DriveScan>(std::move(scan));
      },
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
void KelvariWindow::rebuild_drive_list(Rebuild how, std::vector<ScannedDrive> drives) {
  const bool keep_rows = how != Rebuild::everything;
  const bool keep_choices = how == Rebuild::with_choices;
  rows_in_english = is_english;

  std::vector<Partition> old = std::move(partitions);
  partitions.clear();
  std::map<std::pair<std::string, std::string>, DriveRow::Choice> choices;
  for (const auto& record : old)
    if (record.row) choices[{record.device, record.uuid}] = record.row->choice();

  // A row whose facts are unchanged stays, as long as the kept rows keep their order (they do
  // unless a device came back under another number). Building its widgets again would show
  // nothing new and hold the window for as long.
  std::set<DriveRow*> kept;
  std::size_t next_old = 0;
  for (auto& drive : drives) {
    Partition* reusable = nullptr;
    if (keep_rows) {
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
      if (!keep_choices) reusable->row->forget_choice();
      partitions.push_back(*reusable);
      continue;
    }
    DriveRow& row = make_drive_row(drive.record, drive.facts);
    // Copies, not the record: the records are replaced while the handlers run.
    row.signal_unmount().connect([this, device = drive.record.device, mount_point = drive.facts.mount_point] {
      open_unmount_dialog(device, mount_point);
    });
    // What the row shows, for the window to check that the device still holds it.
    DeviceTags listed;
    listed.type = drive.facts.has_type ? drive.record.fs_type : "";
    listed.uuid = drive.record.uuid;
    listed.label = drive.record.label;
    row.signal_format().connect([this, device = drive.record.device, listed] { open_format_window(device, listed); });
    if (keep_choices) {
      const auto choice = choices.find({drive.record.device, drive.record.uuid});
      if (choice != choices.end()) row.take_choice(choice->second);
    }
    partitions.push_back(drive.record);
  }

  // Answers known from before go to the new rows while they are not shown yet, which costs the
  // toolkit less. Rows that stayed keep waiting for the answers they were waiting for.
  std::vector<std::string> devices;
  for (const auto& record : partitions) devices.push_back(record.device);
  if (keep_choices)
    drive_probes->update(devices, last_scan->block_devices);
  else
    drive_probes->start(devices, last_scan->block_devices);

  // After a hot-plug event only the rows of the list's own making that did not stay go;
  // otherwise everything but the rows that stay.
  for (auto* child = drive_list.get_first_child(); child;) {
    auto* next = child->get_next_sibling();
    auto* row = dynamic_cast<DriveRow*>(child);
    if (keep_choices ? row && !kept.count(row) : !kept.count(row)) drive_list.remove(*child);
    child = next;
  }
  for (std::size_t i = 0; i < partitions.size(); ++i) {
    if (!kept.count(partitions[i].row)) drive_list.insert(*partitions[i].row, static_cast<int>(i));
  }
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
  // The rows stay as they are until the mounts are done: no Format or Unmount of a partition
  // that is being mounted.
  drive_list.set_sensitive(false);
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
  drive_list.set_sensitive(true);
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
  replace_window(unmount_dialog, std::make_unique<UnmountDialog>(
      *this, device, mount_point, [this, device](bool remove) { finish_unmount(device, remove); }));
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
  // The window held before goes (hidden now, destroyed when idle) once the new one is built.
  replace_window(format_window, std::make_unique<FormatWindow>(*this, device, [this] { scan_disks(); }));
  format_window->set_visible(true);
}

}  // namespace kelvari
