#include "pages/disks_page.hpp"

#include <glibmm/main.h>
#include <gtkmm/scrolledwindow.h>
#include <sigc++/adaptors/track_obj.h>

#include <map>
#include <set>
#include <thread>
#include <utility>

#include "check/check_window.hpp"
#include "core/texts.hpp"
#include "filesystems/installer.hpp"
#include "format/format_texts.hpp"
#include "format/format_window.hpp"
#include "inventory/block_devices.hpp"
#include "inventory/drive_probes.hpp"
#include "inventory/drive_scan.hpp"
#include "inventory/identity.hpp"
#include "inventory/uevent_monitor.hpp"
#include "mount/drive_actions.hpp"
#include "mount/mount_options_window.hpp"
#include "mount/mounting_texts.hpp"
#include "mount/unmount_dialog.hpp"
#include "pages/boot_summary.hpp"
#include "pages/drive_heading_row.hpp"
#include "pages/drive_row.hpp"
#include "pages/free_space_row.hpp"
#include "pages/partition_actions.hpp"
#include "pages/row_actions.hpp"
#include "pages/row_texts.hpp"
#include "pages/table_actions.hpp"
#include "ui/accessible.hpp"
#include "ui/alert.hpp"
#include "ui/retire.hpp"

namespace kelvari {

namespace {

// A scan longer than this shows the placeholder's spinner instead of the old rows' silence.
constexpr unsigned slow_scan_ms = 500;

// The device rows and the rows between them answer alike.
bool labelled_now(Gtk::ListBoxRow& row) {
  if (auto* device = dynamic_cast<DriveRow*>(&row)) return device->labelled_now();
  if (auto* group = dynamic_cast<GroupRow*>(&row)) return group->labelled_now();
  return true;
}

void relabel_row(Gtk::ListBoxRow& row) {
  if (auto* device = dynamic_cast<DriveRow*>(&row)) device->relabel();
  else if (auto* group = dynamic_cast<GroupRow*>(&row)) group->relabel();
}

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

  boot_summary_ = Gtk::make_managed<BootSummary>(parent_, jobs_);
  // A mend in the boot check changes what the rows show.
  boot_summary_->signal_mended().connect([this] { scan_disks(); });
  append(*boot_summary_);

  apply_button_ = Gtk::make_managed<Gtk::Button>();
  apply_button_->add_css_class("suggested-action");
  apply_button_->signal_clicked().connect(sigc::mem_fun(*this, &DisksPage::on_apply_clicked));
  append(*apply_button_);

  partition_actions_ = std::make_unique<PartitionActions>(parent_, jobs_, reread(), boot_recheck(), boot_check_action());
  drive_probes_ = std::make_unique<DriveProbes>([this](const std::string& device, Health health) {
    if (auto* row = row_of(device)) row->show_health(health);
  });
  relabel();
  scan_disks();
}

DisksPage::~DisksPage() {
  slow_scan_timer_.disconnect();
  relabel_rows_.disconnect();
}

void DisksPage::relabel() {
  heading_->set_text(_("Available Drives and Partitions:"));
  apply_button_->set_label(apply_button_text());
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
  partition_actions_->relabel();
  if (options_window_) options_window_->relabel();
  boot_summary_->relabel();
}

bool DisksPage::shows_placeholder() const { return partitions_.empty(); }

bool DisksPage::relabel_rows(int others) {
  // What the list shows now, in its own coordinates.
  const auto adjustment = scrolled_->get_vadjustment();
  const double top = adjustment->get_value(), bottom = top + std::max(adjustment->get_page_size(), 1.0);
  int done = 0;
  bool left = false;
  for (int pass = 0; pass < 2; ++pass) {
    for (Gtk::ListBoxRow* row : rows_) {
      if (labelled_now(*row)) continue;
      graphene_rect_t bounds;
      const bool placed = gtk_widget_compute_bounds(GTK_WIDGET(row->gobj()), GTK_WIDGET(drive_list_.gobj()), &bounds);
      // A row not placed yet is new: it was built in the language in force.
      const bool on_screen = !placed || (bounds.origin.y + bounds.size.height >= top && bounds.origin.y <= bottom);
      // First pass: every row on screen, however many; then as many others as asked.
      if (pass == 0 ? !on_screen : done >= others) {
        left = left || pass == 1;
        continue;
      }
      relabel_row(*row);
      if (pass == 1) ++done;
    }
  }
  return left;
}

void DisksPage::show_placeholder() {
  // Before the first scan has come back, and whenever one takes long, the list says it is reading.
  const bool reading = !last_scan_ || (scans_.running() && scan_slow_);
  placeholder_label_->set_text(reading ? _("Reading drives…")
                                       : _("No drives found"));
  placeholder_spinner_->set_visible(reading);
  if (reading) placeholder_spinner_->start();
  else placeholder_spinner_->stop();
  reading_spinner_->set_visible(reading);
  set_accessible_name(*reading_spinner_, _("Reading drives…"));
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
  sigc::slot<void(Scanned)> landed = sigc::track_object([this](Scanned scanned) { scan_landed(std::move(scanned)); }, *this);
  Scanned not_started{std::make_shared<const DriveScan>(), std::make_shared<const std::map<std::string, DriveLayout>>()};
  jobs_.run<Scanned>(
      [](const JobContext&) {
        // The tables are read through libfdisk, read-only, in the same job: the headings and
        // the free space come with the rows. Those of the drives whose partitions the kernel
        // shows are read while the signatures are; a table on a drive without partitions, which
        // only the signatures tell, after them.
        std::map<std::string, DriveLayout> layouts;
        std::shared_ptr<const DriveScan> scan;
        {
          std::jthread ahead;  // joined when the block ends
          scan = std::make_shared<const DriveScan>(scan_drives([&](const std::vector<BlockEntry>& entries) {
            ahead = std::jthread([&layouts, nodes = partitioned_drives(entries)] { layouts = read_layouts(nodes); });
          }));
        }
        std::vector<std::string> rest;
        for (const auto& node : layout_nodes(list_disks(*scan, scan->drives)))
          if (!layouts.count(node)) rest.push_back(node);
        layouts.merge(read_layouts(rest));
        return Scanned{std::move(scan), std::make_shared<const std::map<std::string, DriveLayout>>(std::move(layouts))};
      },
      [landed](Scanned scanned) { landed(std::move(scanned)); }, std::move(not_started));
}

void DisksPage::scan_landed(Scanned scanned) {
  slow_scan_timer_.disconnect();
  const ScanScheduler::Landing landing = scans_.landed();
  if (landing.show) {
    last_scan_ = std::move(scanned.scan);
    layouts_ = std::move(scanned.layouts);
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

// The rows of the last scan's devices, with their flags read now, grouped by drive under their
// headings with the drives' free space; what takes a drive's answer (its SMART health) follows
// from the probes. partitions_ holds the device rows' records in the list's order:
// partitions_[i] describes the i-th device row.
void DisksPage::rebuild_drive_list(Rebuild how, std::vector<ScannedDrive> drives) {
  const bool keep_choices = how == Rebuild::with_choices;
  static const std::map<std::string, DriveLayout> no_layouts;
  const std::vector<DriveGroup> groups =
      group_drives(list_disks(*last_scan_, drives), drives, layouts_ ? *layouts_ : no_layouts);

  std::vector<Partition> old = std::move(partitions_);
  partitions_.clear();
  std::map<std::pair<std::string, std::string>, DriveRow::Choice> choices;
  std::map<const Gtk::ListBoxRow*, const Partition*> old_records;
  for (const auto& record : old) {
    if (!record.row) continue;
    choices[{record.device, record.uuid}] = record.row->choice();
    old_records[record.row] = &record;
  }
  const std::vector<Gtk::ListBoxRow*> old_rows = std::move(rows_);
  rows_.clear();

  // A row whose facts are unchanged stays, as long as the kept rows keep their order (they do
  // unless a device came back under another number). Building its widgets again would show
  // nothing new and hold the window for as long.
  std::set<Gtk::ListBoxRow*> kept;
  std::size_t next_old = 0;
  const auto reuse = [&](const auto& fits) -> Gtk::ListBoxRow* {
    for (std::size_t i = next_old; i < old_rows.size(); ++i) {
      if (!fits(*old_rows[i])) continue;
      next_old = i + 1;
      kept.insert(old_rows[i]);
      return old_rows[i];
    }
    return nullptr;
  };
  for (const DriveGroup& group : groups) {
    Gtk::ListBoxRow* heading = reuse([&](Gtk::ListBoxRow& row) {
      auto* shown = dynamic_cast<DriveHeadingRow*>(&row);
      return shown && shown->facts() == group.drive;
    });
    if (!heading) {
      auto* made = Gtk::make_managed<DriveHeadingRow>(group.drive);
      made->signal_action().connect(
          [this, facts = group.drive](TableAction action) { table_action(action).run(*this, facts, nullptr); });
      heading = made;
    }
    rows_.push_back(heading);
    for (const DriveGroup::Item& item : group.items) {
      if (item.free) {
        const FreeSpaceFacts facts{group.drive, *item.free};
        Gtk::ListBoxRow* row = reuse([&](Gtk::ListBoxRow& shown) {
          auto* free = dynamic_cast<FreeSpaceRow*>(&shown);
          return free && free->facts() == facts;
        });
        if (!row) {
          auto* made = Gtk::make_managed<FreeSpaceRow>(facts);
          made->signal_action().connect(
              [this, facts](TableAction action) { table_action(action).run(*this, facts.drive, &facts.range); });
          row = made;
        }
        rows_.push_back(row);
        continue;
      }
      ScannedDrive& drive = drives[*item.row];
      Gtk::ListBoxRow* row = reuse([&](Gtk::ListBoxRow& shown) {
        auto* device = dynamic_cast<DriveRow*>(&shown);
        return device && old_records.count(device) && device->device() == drive.record.device &&
               device->facts() == drive.facts;
      });
      if (row) {
        auto* device = static_cast<DriveRow*>(row);
        if (!keep_choices) device->forget_choice();
        partitions_.push_back(*old_records.at(row));
      } else {
        DriveRow& made = make_drive_row(drive.record, drive.facts);
        // A copy of the facts, not the record: the records are replaced while the handlers run.
        made.signal_action().connect(
            [this, facts = drive.facts](RowAction action) { row_action(action).run(*this, facts); });
        made.signal_options().connect([this, facts = drive.facts] { open_options_form(facts); });
        if (keep_choices) {
          const auto choice = choices.find({drive.record.device, drive.record.uuid});
          if (choice != choices.end()) made.take_choice(choice->second);
        }
        partitions_.push_back(drive.record);
        row = &made;
      }
      rows_.push_back(row);
    }
  }

  // Answers known from before go to the new rows while they are not shown yet, which costs the
  // toolkit less. Rows that stayed keep waiting for the answers they were waiting for.
  std::vector<std::string> devices;
  for (const auto& record : partitions_) devices.push_back(record.device);
  if (keep_choices) drive_probes_->update(devices, last_scan_->block_devices);
  else drive_probes_->start(devices, last_scan_->block_devices);

  const std::optional<ScrollAnchor> anchor = scroll_anchor(kept);
  // After a hot-plug event only the rows of the list's own making that did not stay go;
  // otherwise everything but the rows that stay (and the placeholder, which is the list's own).
  for (auto* child = drive_list_.get_first_child(); child;) {
    auto* next = child->get_next_sibling();
    auto* row = dynamic_cast<Gtk::ListBoxRow*>(child);
    const bool ours = dynamic_cast<DriveRow*>(child) || dynamic_cast<GroupRow*>(child);
    const bool goes = keep_choices ? ours && !kept.count(row) : child != placeholder_ && !kept.count(row);
    if (goes) drive_list_.remove(*child);
    child = next;
  }
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (!kept.count(rows_[i])) drive_list_.insert(*rows_[i], static_cast<int>(i));
  }
  if (anchor) keep_in_place(*anchor);
}

std::optional<DisksPage::ScrollAnchor> DisksPage::scroll_anchor(const std::set<Gtk::ListBoxRow*>& kept) {
  const auto adjustment = scrolled_->get_vadjustment();
  const double top = adjustment->get_value(), bottom = top + adjustment->get_page_size();
  // At the top of the list new rows above simply show, as a page does: nothing to keep.
  if (kept.empty() || top <= 0 || adjustment->get_page_size() <= 0) return std::nullopt;
  std::optional<ScrollAnchor> first_shown;
  Gtk::Widget* focus = get_root() ? get_root()->get_focus() : nullptr;
  for (auto* child = drive_list_.get_first_child(); child; child = child->get_next_sibling()) {
    auto* row = dynamic_cast<Gtk::ListBoxRow*>(child);
    if (!row || !kept.count(row) || !row->get_visible()) continue;
    graphene_rect_t bounds;
    if (!gtk_widget_compute_bounds(GTK_WIDGET(row->gobj()), GTK_WIDGET(drive_list_.gobj()), &bounds)) continue;
    if (bounds.origin.y + bounds.size.height <= top || bounds.origin.y >= bottom) continue;
    const ScrollAnchor here{row, bounds.origin.y - top};
    if (focus && (focus == row || focus->is_ancestor(*row))) return here;
    if (!first_shown) first_shown = here;
  }
  return first_shown;
}

void DisksPage::keep_in_place(const ScrollAnchor& anchor) {
  // The rows are not laid out yet: the anchor's new top is the height the rows before it take,
  // those that stayed as they were laid out, the new ones as they ask to be.
  const int width = drive_list_.get_width();
  double y = 0;
  for (auto* child = drive_list_.get_first_child(); child && child != anchor.row; child = child->get_next_sibling()) {
    if (!child->get_visible()) continue;
    if (child->get_height() > 0 && child->get_width() == width) {
      y += child->get_height();
      continue;
    }
    // The toolkit asks a width no smaller than what the row needs (the list is then wider).
    int minimum = 0, natural = 0, minimum_baseline = 0, natural_baseline = 0;
    child->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, minimum_baseline, natural_baseline);
    child->measure(Gtk::Orientation::VERTICAL, std::max(width, minimum), minimum, natural, minimum_baseline,
                   natural_baseline);
    y += natural;
  }
  const auto adjustment = scrolled_->get_vadjustment();
  const double value = std::max(0.0, y - anchor.offset);
  if (value == adjustment->get_value()) return;
  // The list's new height comes with its next layout; until then the view may reach that far.
  adjustment->set_upper(std::max(adjustment->get_upper(), value + adjustment->get_page_size()));
  adjustment->set_value(value);
}

DriveHeadingRow* DisksPage::heading_of(const std::string& drive) const {
  for (Gtk::ListBoxRow* row : rows_)
    if (auto* heading = dynamic_cast<DriveHeadingRow*>(row); heading && heading->drive() == drive) return heading;
  return nullptr;
}

std::vector<FreeSpaceRow*> DisksPage::free_rows_of(const std::string& drive) const {
  std::vector<FreeSpaceRow*> found;
  for (Gtk::ListBoxRow* row : rows_)
    if (auto* free = dynamic_cast<FreeSpaceRow*>(row); free && free->facts().drive.disk.node == drive) found.push_back(free);
  return found;
}

// Mounts every ticked, free partition at its target directory with its fstab entry, then
// rebuilds the drive list; Apply says how it went. The rows are copied; the button stays
// insensitive until the end has been shown, and says meanwhile how the installation of a row's
// tools goes (XBPS's wait for its package database included), so that a long wait does not look
// like a hang.
void DisksPage::on_apply_clicked() {
  if (applying_) return;
  std::vector<MountRequest> requests;
  for (const Partition& p : partitions_) {
    if (!p.row || !p.check_button || !p.check_button->get_active() || p.in_fstab || p.mounted || !p.fs_type) continue;
    requests.push_back({p.device, p.uuid, *p.fs_type, p.row->target(), p.row->choice().options,
                        p.row->facts().on_system_disk});
  }
  if (!requests.empty()) {
    applying_ = true;
    apply_button_->set_sensitive(false);
    // The rows stay as they are until the mounts are done: no Format or Unmount of a partition
    // that is being mounted.
    drive_list_.set_sensitive(false);
  }
  // Dropped unrun once the page is gone.
  sigc::slot<void(const ApplyProgress&)> heard = sigc::track_object(
      [this](const ApplyProgress& heard) { apply_button_->set_label(install_progress_text(heard.progress, heard.package)); },
      *this);
  sigc::slot<void(bool)> finished = sigc::track_object([this](bool changed) { finish_apply(changed); }, *this);
  run_apply(parent_, jobs_, requests, [heard](const ApplyProgress& progress) { heard(progress); },
            [finished](const ApplyResult& result) { finished(changed_fstab(result)); }, boot_check_action());
}

void DisksPage::finish_apply(bool changed) {
  applying_ = false;
  apply_button_->set_label(apply_button_text());
  apply_button_->set_sensitive(true);
  drive_list_.set_sensitive(true);
  scan_disks();
  if (changed) boot_summary_->recheck();
}

void DisksPage::open_unmount_dialog(const std::string& device, const std::string& mount_point) {
  // The callback holds its own copy of the device path: the records are replaced while it runs.
  // The dialog held before goes (hidden now, destroyed when idle) once the new one is built.
  replace_window(unmount_dialog_, std::make_unique<UnmountDialog>(parent_, device, mount_point, [this, device](bool remove) {
                   // The list waits with the unmount; the window keeps drawing.
                   drive_list_.set_sensitive(false);
                   sigc::slot<void(bool, bool)> finished = sigc::track_object(
                       [this](bool unmounted, bool changed) {
                         drive_list_.set_sensitive(true);
                         if (unmounted) scan_disks();
                         if (changed) boot_summary_->recheck();
                       },
                       *this);
                   run_unmount(
                       parent_, jobs_, device, remove,
                       [finished](const UnmountOutcome& outcome) { finished(outcome.unmounted, changed_fstab(outcome)); },
                       boot_check_action());
                 }));
  unmount_dialog_->set_visible(true);
}

void DisksPage::open_check_window(const std::string& device, const std::string& fs_type, CheckMode mode) {
  // The window held before goes (hidden now, destroyed when idle) once the new one is built.
  replace_window(check_window_, std::make_unique<CheckWindow>(parent_, jobs_, device, fs_type, mode,
                                                              [reread = reread()](const CheckResult&) { reread(); }));
}

void DisksPage::open_options_form(const RowFacts& facts) {
  DriveRow* row = row_of(facts.device);
  if (!row || !facts.fs_type) return;
  OptionsRequest request;
  request.device = facts.device;
  request.fstype = *facts.fs_type;
  request.uuid = facts.uuid;
  request.target = row->target();
  request.system_drive = facts.on_system_disk;
  request.chosen = row->choice().options;
  // The choice goes to the row of the device as the list shows it then: a hot-plug rebuild may
  // have replaced the row (it keeps the choices), a full one has reset it.
  auto chosen = [this, device = facts.device, uuid = facts.uuid](const MountOptions& options) {
    DriveRow* now = row_of(device);
    if (!now || now->facts().uuid != uuid || !options_window_ || !options_window_->subject()) return;
    now->set_options(options, options_window_->subject()->type);
  };
  // The window held before goes (hidden now, destroyed when idle) once the new one is built.
  replace_window(options_window_, std::make_unique<MountOptionsWindow>(parent_, jobs_, std::move(request), chosen));
}

void DisksPage::open_options_editor(const RowFacts& facts) {
  OptionsRequest request;
  request.device = facts.device;
  request.fstype = facts.fs_type.value_or("");
  request.system_drive = facts.on_system_disk;
  request.edit = true;
  // The device's other names are read with the line, off the interface thread.
  request.names.node = facts.device;
  auto saved = [reread = reread(), recheck = boot_recheck()](const EditResult& result) {
    reread();
    if (result.status == EditStatus::saved) recheck();
  };
  replace_window(options_window_, std::make_unique<MountOptionsWindow>(parent_, jobs_, std::move(request),
                                                                       std::function<void(const MountOptions&)>{}, saved));
  options_window_->offer_after_save(boot_check_action());
}

ResultAction DisksPage::boot_check_action() { return boot_summary_->window_action(); }

std::function<void()> DisksPage::boot_recheck() {
  sigc::slot<void()> slot = sigc::track_object([this] { boot_summary_->recheck(); }, *this);
  return [slot] { slot(); };
}

std::function<void()> DisksPage::reread() {
  // The list is read again after each action, whatever it did; a page that is gone reads nothing.
  sigc::slot<void()> slot = sigc::track_object([this] { scan_disks(); }, *this);
  return [slot] { slot(); };
}

std::string DisksPage::disk_of(const std::string& device) const {
  if (last_scan_)
    if (const BlockEntry* entry = find_entry(last_scan_->block_devices, device); entry && !entry->disk.empty())
      return node_of(entry->disk);
  return device;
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
