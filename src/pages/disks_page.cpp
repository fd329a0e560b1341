#include "pages/disks_page.hpp"

#include <glibmm/main.h>
#include <gtkmm/scrolledwindow.h>
#include <sigc++/adaptors/track_obj.h>

#include <cerrno>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "check/check_window.hpp"
#include "core/texts.hpp"
#include "filesystems/installer.hpp"
#include "format/format_messages.hpp"
#include "format/format_window.hpp"
#include "inventory/block_devices.hpp"
#include "inventory/drive_probes.hpp"
#include "inventory/drive_scan.hpp"
#include "inventory/identity.hpp"
#include "inventory/uevent_monitor.hpp"
#include "mount/drive_actions.hpp"
#include "mount/mount_now.hpp"
#include "mount/mounting.hpp"
#include "mount/safe_removal.hpp"
#include "mount/unmount.hpp"
#include "mount/unmount_dialog.hpp"
#include "pages/drive_row.hpp"
#include "pages/row_texts.hpp"
#include "ui/accessible.hpp"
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
std::string holding(const std::optional<std::string>& type, const std::string& uuid) {
  if (!type || type->empty()) return tr("kein Dateisystem", "no filesystem");
  return *type + ", UUID " + (uuid.empty() ? tr("keine", "none") : uuid);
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

// A scan longer than this shows the placeholder's spinner instead of the old rows' silence.
constexpr unsigned slow_scan_ms = 500;

}  // namespace

DisksPage::DisksPage(Gtk::Window& parent, JobLayer& jobs)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 10), parent_(parent), jobs_(jobs) {
  set_margin(15);
  auto top = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  heading_ = Gtk::make_managed<Gtk::Label>();
  top->append(*heading_);
  // The rows there are stay while a scan runs; one that takes long says so beside the heading.
  reading_spinner_ = Gtk::make_managed<Gtk::Spinner>();
  reading_spinner_->set_visible(false);
  top->append(*reading_spinner_);
  append(*top);
  scrolled_ = Gtk::make_managed<Gtk::ScrolledWindow>();
  scrolled_->set_hexpand(true);
  scrolled_->set_vexpand(true);
  scrolled_->set_child(drive_list_);
  drive_list_.set_selection_mode(Gtk::SelectionMode::NONE);
  append(*scrolled_);

  // Shown while the list has no rows: the devices are still being read, or none was found.
  placeholder_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  placeholder_->set_halign(Gtk::Align::CENTER);
  placeholder_->set_valign(Gtk::Align::CENTER);
  placeholder_->set_margin(30);
  placeholder_spinner_ = Gtk::make_managed<Gtk::Spinner>();
  placeholder_label_ = Gtk::make_managed<Gtk::Label>();
  placeholder_label_->add_css_class("dim-label");
  placeholder_->append(*placeholder_spinner_);
  placeholder_->append(*placeholder_label_);
  drive_list_.set_placeholder(*placeholder_);

  apply_button_ = Gtk::make_managed<Gtk::Button>();
  apply_button_->add_css_class("suggested-action");
  apply_button_->signal_clicked().connect(sigc::mem_fun(*this, &DisksPage::on_apply_clicked));
  append(*apply_button_);

  drive_probes_ = std::make_unique<DriveProbes>([this](const std::string& device, Health health) {
    if (auto* row = row_of(device)) row->show_health(health);
  });
  relabel();
  scan_disks();
}

DisksPage::~DisksPage() {
  alive_->store(false);
  slow_scan_timer_.disconnect();
  relabel_rows_.disconnect();
}

void DisksPage::relabel() {
  heading_->set_text(tr("Verfügbare Laufwerke und Partitionen:", "Available Drives and Partitions:"));
  apply_button_->set_label(tr("Ausgewählte Laufwerke mounten & fstab ergänzen", "Mount selected drives & update fstab"));
  // The rows on screen now; the others follow a few per frame, so that a list of hundreds of
  // drives does not hold the window for the toolkit's measuring of all their texts: run as fast
  // as the main loop turns, they would all be measured in the next frame at once.
  relabel_rows_.disconnect();
  if (relabel_rows(0))
    relabel_rows_ = Glib::signal_timeout().connect([this] { return relabel_rows(16); }, 16, Glib::PRIORITY_DEFAULT_IDLE);
  show_placeholder();
  // An open window follows the switch, so that nothing on screen mixes the two languages.
  if (format_window_) format_window_->relabel();
  if (check_window_) check_window_->relabel();
  if (unmount_dialog_) unmount_dialog_->relabel();
}

bool DisksPage::shows_placeholder() const { return partitions_.empty(); }

bool DisksPage::relabel_rows(int others) {
  // What the list shows now, in its own coordinates.
  const auto adjustment = scrolled_->get_vadjustment();
  const double top = adjustment->get_value(), bottom = top + std::max(adjustment->get_page_size(), 1.0);
  int done = 0;
  bool left = false;
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& record : partitions_) {
      if (!record.row || record.row->labelled_now()) continue;
      graphene_rect_t bounds;
      const bool placed = gtk_widget_compute_bounds(GTK_WIDGET(record.row->gobj()), GTK_WIDGET(drive_list_.gobj()), &bounds);
      // A row not placed yet is new: it was built in the language in force.
      const bool on_screen = !placed || (bounds.origin.y + bounds.size.height >= top && bounds.origin.y <= bottom);
      // First pass: every row on screen, however many; then as many others as asked.
      if (pass == 0 ? !on_screen : done >= others) {
        left = left || pass == 1;
        continue;
      }
      record.row->relabel();
      if (pass == 1) ++done;
    }
  }
  return left;
}

void DisksPage::show_placeholder() {
  // Before the first scan has come back, and whenever one takes long, the list says it is reading.
  const bool reading = !last_scan_ || (scans_.running() && scan_slow_);
  placeholder_label_->set_text(reading ? tr("Laufwerke werden gelesen…", "Reading drives…")
                                       : tr("Keine Laufwerke gefunden", "No drives found"));
  placeholder_spinner_->set_visible(reading);
  if (reading) placeholder_spinner_->start();
  else placeholder_spinner_->stop();
  reading_spinner_->set_visible(reading);
  set_accessible_name(*reading_spinner_, tr("Laufwerke werden gelesen…", "Reading drives…"));
  if (reading) reading_spinner_->start();
  else reading_spinner_->stop();
}

void DisksPage::scan_disks() {
  // The flags are read now: the action that asked for the rebuild changed them.
  if (last_scan_) rebuild_drive_list(Rebuild::unchanged, list_drives(*last_scan_));
  const unsigned number = scans_.ask();
  // A scan under way began before the action: its flags are older than the rows just built.
  scans_.rows_rebuilt();
  if (number) start_scan(number);
}

void DisksPage::follow_hotplug(const std::vector<Uevent>& events) {
  for (const auto& event : events)
    if (!event.devname.empty())
      drive_probes_->forget(event.devname, last_scan_ ? last_scan_->block_devices : std::vector<BlockEntry>{});
  const unsigned number = scans_.ask();
  scans_.follow_targets();
  if (number) start_scan(number);
}

bool DisksPage::settled() const { return !scans_.running() && drive_probes_->pending() == 0; }

// Reading every device's signature takes as long as the slowest devices: it runs as a job, one
// scan at a time.
void DisksPage::start_scan(unsigned) {
  scan_slow_ = false;
  slow_scan_timer_.disconnect();
  slow_scan_timer_ = Glib::signal_timeout().connect(
      [this] {
        scan_slow_ = true;
        show_placeholder();
        return false;
      },
      slow_scan_ms);
  // Dropped unrun when the page is gone by the time the scan ends.
  sigc::slot<void(std::shared_ptr<const DriveScan>)> landed =
      sigc::track_object([this](std::shared_ptr<const DriveScan> scan) { scan_landed(std::move(scan)); }, *this);
  jobs_.run<std::shared_ptr<const DriveScan>>(
      [](const JobContext&) { return std::shared_ptr<const DriveScan>(std::make_shared<DriveScan>(scan_drives())); },
      [landed](std::shared_ptr<const DriveScan> scan) { landed(std::move(scan)); }, std::make_shared<const DriveScan>());
}

void DisksPage::scan_landed(std::shared_ptr<const DriveScan> scan) {
  slow_scan_timer_.disconnect();
  const ScanScheduler::Landing landing = scans_.landed();
  if (landing.show) {
    last_scan_ = std::move(scan);
    rebuild_drive_list(Rebuild::with_choices, last_scan_->drives);
    scan_landed_.emit(last_scan_, landing.targets);
  }
  if (landing.next) start_scan(landing.next);
  show_placeholder();
}

DriveRow* DisksPage::row_of(const std::string& device) {
  for (const auto& record : partitions_)
    if (record.device == device) return record.row;
  return nullptr;
}

// The rows of the last scan's devices, with their flags read now; what takes a drive's answer
// (its kind and SMART health) follows from the probes. The list and partitions always agree:
// partitions[i] describes the i-th row.
void DisksPage::rebuild_drive_list(Rebuild how, std::vector<ScannedDrive> drives) {
  const bool keep_choices = how == Rebuild::with_choices;

  std::vector<Partition> old = std::move(partitions_);
  partitions_.clear();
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
    for (std::size_t i = next_old; i < old.size(); ++i) {
      if (old[i].row && old[i].device == drive.record.device && old[i].row->facts() == drive.facts) {
        reusable = &old[i];
        next_old = i + 1;
        break;
      }
    }
    if (reusable) {
      kept.insert(reusable->row);
      if (!keep_choices) reusable->row->forget_choice();
      partitions_.push_back(*reusable);
      continue;
    }
    DriveRow& row = make_drive_row(drive.record, drive.facts);
    // Copies, not the record: the records are replaced while the handlers run.
    row.signal_unmount().connect([this, device = drive.record.device, mount_point = drive.facts.mount_point] {
      open_unmount_dialog(device, mount_point);
    });
    // What the row shows, for the window to check that the device still holds it.
    DeviceTags listed;
    listed.type = drive.record.fs_type.value_or("");
    listed.uuid = drive.record.uuid;
    listed.label = drive.record.label;
    row.signal_format().connect([this, device = drive.record.device, listed] { open_format_window(device, listed); });
    row.signal_action().connect([this, device = drive.record.device, type = drive.record.fs_type.value_or("")](
                                    DriveRow::Action action) { run_row_action(action, device, type); });
    if (keep_choices) {
      const auto choice = choices.find({drive.record.device, drive.record.uuid});
      if (choice != choices.end()) row.take_choice(choice->second);
    }
    partitions_.push_back(drive.record);
  }

  // Answers known from before go to the new rows while they are not shown yet, which costs the
  // toolkit less. Rows that stayed keep waiting for the answers they were waiting for.
  std::vector<std::string> devices;
  for (const auto& record : partitions_) devices.push_back(record.device);
  if (keep_choices) drive_probes_->update(devices, last_scan_->block_devices);
  else drive_probes_->start(devices, last_scan_->block_devices);

  // After a hot-plug event only the rows of the list's own making that did not stay go;
  // otherwise everything but the rows that stay (and the placeholder, which is the list's own).
  for (auto* child = drive_list_.get_first_child(); child;) {
    auto* next = child->get_next_sibling();
    auto* row = dynamic_cast<DriveRow*>(child);
    const bool goes = keep_choices ? row && !kept.count(row) : child != placeholder_ && !kept.count(row);
    if (goes) drive_list_.remove(*child);
    child = next;
  }
  for (std::size_t i = 0; i < partitions_.size(); ++i) {
    if (!kept.count(partitions_[i].row)) drive_list_.insert(*partitions_[i].row, static_cast<int>(i));
  }
}

// Mounts every ticked, free partition at its target directory, appends its fstab entry,
// rebuilds the drive list and says how it went. The installations and mounts run as a job,
// with copies of the rows; the button stays insensitive until their end has been shown.
void DisksPage::on_apply_clicked() {
  if (applying_) return;
  std::vector<MountRequest> requests;
  for (const Partition& p : partitions_) {
    if (!p.row || !p.check_button || !p.check_button->get_active() || p.in_fstab || p.mounted || !p.fs_type) continue;
    requests.push_back({p.device, p.uuid, *p.fs_type, p.row->target()});
  }
  if (requests.empty()) {
    finish_apply(requests, {});
    return;
  }
  applying_ = true;
  apply_button_->set_sensitive(false);
  // The rows stay as they are until the mounts are done: no Format or Unmount of a partition
  // that is being mounted.
  drive_list_.set_sensitive(false);
  sigc::slot<void(const std::vector<MountOutcome>&)> finish = sigc::track_object(
      [this, requests](const std::vector<MountOutcome>& outcomes) { finish_apply(requests, outcomes); }, *this);
  jobs_.run<std::vector<MountOutcome>>(
      [requests, alive = alive_, this](const JobContext& context) {
        // The button says what the installation of a row's tools is doing, XBPS's wait for its
        // package database included, so that a long wait does not look like a hang.
        return mount_partitions(requests, [&context, alive, this](InstallProgress progress, const std::string& package) {
          context.post([alive, this, progress, package] {
            if (alive->load()) apply_button_->set_label(install_progress_text(progress, package));
          });
        });
      },
      [finish](std::vector<MountOutcome> outcomes) { finish(outcomes); },
      // No thread could be started: no row was tried, and each says so.
      std::vector<MountOutcome>(requests.size(),
                                MountOutcome{MountStatus::mount_failed, std::system_category().message(EAGAIN), {}, {}}),
      JobLayer::Hold::keep_open);
}

// Success is claimed only when something was mounted and every partition that was tried is
// mounted and entered; a failure names the device and what mount or the installation said; a
// refusal is a warning of its own.
void DisksPage::finish_apply(const std::vector<MountRequest>& requests, const std::vector<MountOutcome>& outcomes) {
  applying_ = false;
  apply_button_->set_label(tr("Ausgewählte Laufwerke mounten & fstab ergänzen", "Mount selected drives & update fstab"));
  apply_button_->set_sensitive(true);
  drive_list_.set_sensitive(true);
  int mounted = 0;
  std::vector<std::string> not_mounted;
  std::vector<std::string> not_entered;
  const std::string refused = tr("Nicht eingehängt", "Not mounted");
  for (std::size_t i = 0; i < requests.size() && i < outcomes.size(); ++i) {
    const MountRequest& p = requests[i];
    const MountOutcome& outcome = outcomes[i];
    switch (outcome.status) {
      case MountStatus::mounted:
        ++mounted;
        break;
      case MountStatus::no_uuid:
        show_alert(parent_, refused,
                   tr(p.device + " hat keine UUID und kann daher keinen fstab-Eintrag erhalten; "
                                 "es wurde nicht eingehängt.",
                      p.device + " has no UUID and so cannot get an fstab entry; it was not mounted."));
        break;
      case MountStatus::install_failed:
        not_mounted.push_back(tr("Konnte nicht eingehängt werden: ", "Could not be mounted: ") + p.device + "\n" +
                              install_failure_text(outcome.install));
        break;
      case MountStatus::not_empty:
        show_alert(parent_, refused,
                   tr("Das Verzeichnis ist nicht leer!", "Directory is not empty!"));
        break;
      case MountStatus::changed: {
        const std::string shown = holding(p.fs_type, p.uuid);
        const std::string now = holding(outcome.found.type, outcome.found.uuid);
        show_alert(parent_, refused,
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
    show_alert(parent_, tr("Einhängen fehlgeschlagen", "Mounting failed"), detail);
  } else if (mounted > 0) {
    show_alert(parent_, tr("Erfolgreich ausgeführt!", "Successfully applied!"),
               tr("Die Laufwerke wurden eingehängt.", "The drives have been mounted."));
  } else if (requests.empty()) {
    show_alert(parent_, tr("Nichts zu tun", "Nothing to do"), tr("Kein freies Laufwerk ist angehakt.", "No free drive is ticked."));
  }
}

void DisksPage::open_unmount_dialog(const std::string& device, const std::string& mount_point) {
  // The callback holds its own copy of the device path: the records are replaced while it runs.
  // The dialog held before goes (hidden now, destroyed when idle) once the new one is built.
  replace_window(unmount_dialog_, std::make_unique<UnmountDialog>(parent_, device, mount_point, [this, device](bool remove) {
                   start_unmount(device, remove);
                 }));
  unmount_dialog_->set_visible(true);
}

void DisksPage::start_unmount(const std::string& device, bool remove_from_fstab) {
  // umount, the forced one after it and the fstab lock (another Kelvari may hold it for a while)
  // all wait for the system: the list waits with them, the window keeps drawing.
  drive_list_.set_sensitive(false);
  sigc::slot<void(const UnmountOutcome&)> finish = sigc::track_object(
      [this, remove_from_fstab](const UnmountOutcome& outcome) { finish_unmount(remove_from_fstab, outcome); }, *this);
  UnmountOutcome not_started;
  not_started.reason = std::system_category().message(EAGAIN);
  jobs_.run<UnmountOutcome>([device, remove_from_fstab](const JobContext&) { return unmount_device(device, remove_from_fstab); },
                            [finish](UnmountOutcome outcome) { finish(outcome); }, not_started,
                            JobLayer::Hold::keep_open);
}

void DisksPage::finish_unmount(bool remove_from_fstab, const UnmountOutcome& outcome) {
  drive_list_.set_sensitive(true);
  if (!outcome.unmounted) {
    show_alert(parent_, tr("Aushängen fehlgeschlagen", "Unmount failed"),
               tr("Konnte Laufwerk nicht aushängen.\nMöglicherweise wird es noch verwendet?",
                  "Could not unmount drive.\nDevice may be in use?") +
                   (outcome.reason.empty() ? "" : "\n\n" + outcome.reason));
    return;
  }
  scan_disks();
  std::string detail = tr("Laufwerk wurde ausgehängt.", "Drive has been unmounted.");
  if (remove_from_fstab) detail += "\n" + removal_note(outcome);
  show_alert(parent_, tr("Erfolgreich", "Success"), detail);
}

void DisksPage::run_row_action(DriveRow::Action action, const std::string& device, const std::string& fs_type) {
  // The list is read again after each, whatever it did; a page that is gone reads nothing.
  sigc::slot<void()> reread = sigc::track_object([this] { scan_disks(); }, *this);
  switch (action) {
    case DriveRow::Action::check:
    case DriveRow::Action::repair: {
      const CheckMode mode = action == DriveRow::Action::check ? CheckMode::check : CheckMode::repair;
      // The window held before goes (hidden now, destroyed when idle) once the new one is built.
      replace_window(check_window_, std::make_unique<CheckWindow>(parent_, jobs_, device, fs_type, mode,
                                                                  [reread](const CheckResult&) { reread(); }));
      break;
    }
    case DriveRow::Action::mount_now:
      run_mount_now(parent_, jobs_, device, [reread](const MountNowResult&) { reread(); });
      break;
    case DriveRow::Action::remove_entry:
      confirm_remove_entry(parent_, jobs_, device, [reread](const RemoveEntryResult&) { reread(); });
      break;
    case DriveRow::Action::safely_remove: {
      // The whole drive goes, whichever of its rows asked.
      std::string disk = device;
      if (last_scan_)
        if (const BlockEntry* entry = find_entry(last_scan_->block_devices, device); entry && !entry->disk.empty())
          disk = node_of(entry->disk);
      run_safe_removal(parent_, jobs_, disk, [reread](const RemovalResult&) { reread(); });
      break;
    }
  }
}

void DisksPage::open_format_window(const std::string& device, const std::optional<DeviceTags>& listed) {
  // The list is as old as its last rebuild: another stick may sit under the row's node by now.
  // What the device holds and which drive it is are read as a job; the window opens with them.
  struct Read {
    bool as_listed = true;
    DeviceIdentity identity;
  };
  sigc::slot<void(const Read&)> opened = sigc::track_object(
      [this, device](const Read& read) {
        if (!read.as_listed) {
          scan_disks();
          const AlertText text = drive_changed_format_text(device);
          show_alert(parent_, text.heading, text.detail);
          return;
        }
        // The window held before goes (hidden now, destroyed when idle) once the new one is built.
        replace_window(format_window_,
                       std::make_unique<FormatWindow>(parent_, jobs_, device, read.identity, [this] { scan_disks(); }));
        format_window_->set_visible(true);
      },
      *this);
  Read not_read;
  not_read.as_listed = false;
  jobs_.run<Read>(
      [device, listed](const JobContext&) {
        Read read;
        read.as_listed = !listed || holds_as_listed(probe_fresh(device), *listed);
        if (read.as_listed) read.identity = read_device_identity(device);
        return read;
      },
      [opened](Read read) { opened(read); }, not_read);
}

}  // namespace kelvari
