// The drive list page: every block device as a row, grouped by drive under a heading of each
// drive (drive_groups.hpp) with the drive's free space as rows of their own, the tick and target
// the user chose on each, and the Apply button that hands the ticked ones to Apply
// (mount/drive_actions.hpp). A row's actions come from the table of row actions, a heading's and
// a free-space row's from the table of table actions; the page runs the one chosen and reads the
// list again after it, and keeps the windows they open (format, check, unmount, mount options,
// the partition actions) so that they follow a language switch. After each change of /etc/fstab
// it makes, the boot check's summary line under the list says whether the system would still
// boot (boot_summary.hpp). The page owns the last scan of the devices (with the drives' partition
// tables) and the scan rounds; the devices are read off the interface thread through the job
// layer, and a language switch relabels the rows without reading a device again.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <gtkmm/window.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/jobs.hpp"
#include "inventory/fresh_probe.hpp"
#include "inventory/records.hpp"
#include "inventory/scan_scheduler.hpp"
#include "pages/drive_groups.hpp"
#include "pages/drive_row.hpp"
#include "ui/result_window.hpp"

namespace kelvari {

class BootSummary;
class CheckWindow;
class DriveHeadingRow;
class MountOptionsWindow;
class DriveProbes;
class FormatWindow;
class FreeSpaceRow;
class PartitionActions;
class UnmountDialog;
enum class CheckMode;
struct DriveScan;
struct ScannedDrive;
struct Uevent;

class DisksPage : public Gtk::Box {
 public:
  // parent is the window alerts and secondary windows belong to.
  DisksPage(Gtk::Window& parent, JobLayer& jobs);
  ~DisksPage() override;

  // Texts in the language in force now; the rows keep their facts. The rows on screen are
  // relabelled at once, the others over the next frames.
  void relabel();
  // Whether rows still wait for their texts in the language in force.
  bool relabelling() const { return relabel_rows_.connected(); }

  // Rebuilds the rows at once from the devices of the last scan with their flags read now (a
  // row whose facts did not change stays, reset as a new row would be), and starts a fresh scan
  // of the devices; when it comes, the rows it changes are replaced. The drives' SMART health
  // follows from the probes.
  void scan_disks();
  // After a hot-plug event: a fresh scan, after which rows whose device is unchanged stay as
  // they are (with the user's tick and target) and a replaced row takes them over when device
  // and UUID match. The target list follows too (signal_scan_landed says so).
  void follow_hotplug(const std::vector<Uevent>& events);
  // True once no scan is under way and the probes of the last rebuild have all answered.
  bool settled() const;

  // Apply: copies the ticked rows and mounts them as a job; a click while that runs does
  // nothing.
  void on_apply_clicked();
  // A row's Unmount: the confirmation window, then the unmount (with the fstab lock's wait) as
  // a job; then the list and the result.
  void open_unmount_dialog(const std::string& device, const std::string& mount_point);
  // From a row, listed is what the row showed of the device: the window opens only while the
  // device still holds that (read as a job).
  void open_format_window(const std::string& device, const std::optional<DeviceTags>& listed = std::nullopt);
  // A row's Check or Repair, in a window of its own.
  void open_check_window(const std::string& device, const std::string& fs_type, CheckMode mode);
  CheckWindow* check_window() { return check_window_.get(); }
  // A ticked row's Options…: the options form for Apply, whose choice the row keeps.
  void open_options_form(const RowFacts& facts);
  // A row's Edit Options…: the form for the line /etc/fstab has for the device.
  void open_options_editor(const RowFacts& facts);
  MountOptionsWindow* options_window() { return options_window_.get(); }
  // The boot check's line under the list, which also holds its window.
  BootSummary& boot_summary() { return *boot_summary_; }
  // After a change of /etc/fstab: the button of its result window that opens the boot check, and
  // a callback that checks again for the summary line (nothing once the page is gone).
  ResultAction boot_check_action();
  std::function<void()> boot_recheck();

  // What the row actions run with: the window their results belong to, the job layer, a
  // callback that reads the list again (nothing once the page is gone), and the whole disk of a
  // device as the last scan found it.
  Gtk::Window& window() { return parent_; }
  JobLayer& jobs() { return jobs_; }
  std::function<void()> reread();
  std::string disk_of(const std::string& device) const;
  // The partition actions of the rows, the headings and the free-space rows, with their windows.
  PartitionActions& partition_actions() { return *partition_actions_; }

  // Emitted with every scan that is shown; follow_targets is set when the image writer's list
  // should follow it (after a hot-plug event).
  sigc::signal<void(std::shared_ptr<const DriveScan>, bool follow_targets)>& signal_scan_landed() {
    return scan_landed_;
  }
  // The last scan shown, or null before the first.
  std::shared_ptr<const DriveScan> last_scan() const { return last_scan_; }

  // For the tests: the records in the order of the rows, the scans, the widgets.
  const std::vector<Partition>& partitions() const { return partitions_; }
  // Every row of the list in its order: the headings, the device rows, the free-space rows.
  const std::vector<Gtk::ListBoxRow*>& rows() const { return rows_; }
  // The heading of a drive (by its node), and its free-space rows in the drive's order.
  DriveHeadingRow* heading_of(const std::string& drive) const;
  std::vector<FreeSpaceRow*> free_rows_of(const std::string& drive) const;
  const ScanScheduler& scans() const { return scans_; }
  Gtk::ListBox& drive_list() { return drive_list_; }
  Gtk::Button& apply_button() { return *apply_button_; }
  Gtk::Label& heading() { return *heading_; }
  DriveProbes& probes() { return *drive_probes_; }
  FormatWindow* format_window() { return format_window_.get(); }
  UnmountDialog* unmount_dialog() { return unmount_dialog_.get(); }
  bool applying() const { return applying_; }
  // Whether the list shows its placeholder (no rows: reading, or nothing found), and its text.
  bool shows_placeholder() const;
  std::string placeholder_text() const { return placeholder_label_->get_text(); }
  // Whether the page says that it is reading the drives (the first scan, or one that takes long).
  bool shows_reading() const { return reading_spinner_->get_visible(); }

 private:
  // A scan with the partition tables of its drives, read in the same job.
  struct Scanned {
    std::shared_ptr<const DriveScan> scan;
    std::shared_ptr<const std::map<std::string, DriveLayout>> layouts;
  };
  void start_scan(unsigned number);
  void scan_landed(Scanned scanned);
  enum class Rebuild {
    unchanged,     // rows whose facts are unchanged stay, reset as new ones (an action's rebuild)
    with_choices,  // those rows stay as the user left them, and so does anything else listed
  };
  void rebuild_drive_list(Rebuild how, std::vector<ScannedDrive> drives);
  // A row that stays keeps its place on screen while rows above it come or go (a stick plugged
  // in, another program's loop device): the list scrolls by as much as they take, so that what
  // the user looks at, and a menu open on it, stay where they are. The anchor is the row with
  // the focus when it shows, otherwise the first of the kept rows that shows; a list scrolled to
  // its top has none.
  struct ScrollAnchor {
    Gtk::ListBoxRow* row = nullptr;
    double offset = 0;  // its top from the top of the view
  };
  std::optional<ScrollAnchor> scroll_anchor(const std::set<Gtk::ListBoxRow*>& kept);
  void keep_in_place(const ScrollAnchor& anchor);
  void show_placeholder();
  // Relabels the rows on screen not yet in the language in force, and then up to `others` of the
  // rest; true while rows are left.
  bool relabel_rows(int others);
  void finish_apply(bool changed_fstab);
  DriveRow* row_of(const std::string& device);

  Gtk::Window& parent_;
  JobLayer& jobs_;
  Gtk::ListBox drive_list_;
  Gtk::Label* heading_ = nullptr;
  Gtk::Button* apply_button_ = nullptr;
  Gtk::Box* placeholder_ = nullptr;
  Gtk::Spinner* placeholder_spinner_ = nullptr;
  Gtk::Label* placeholder_label_ = nullptr;
  Gtk::Spinner* reading_spinner_ = nullptr;  // beside the heading, while a scan takes long
  std::vector<Partition> partitions_;
  std::vector<Gtk::ListBoxRow*> rows_;  // owned by drive_list_, in its order
  std::unique_ptr<FormatWindow> format_window_;
  std::unique_ptr<CheckWindow> check_window_;
  std::unique_ptr<UnmountDialog> unmount_dialog_;
  std::unique_ptr<MountOptionsWindow> options_window_;
  BootSummary* boot_summary_ = nullptr;
  std::shared_ptr<const DriveScan> last_scan_;
  std::shared_ptr<const std::map<std::string, DriveLayout>> layouts_;  // of last_scan_'s drives
  std::unique_ptr<PartitionActions> partition_actions_;
  ScanScheduler scans_;
  sigc::connection slow_scan_timer_;
  sigc::connection relabel_rows_;
  Gtk::ScrolledWindow* scrolled_ = nullptr;
  bool scan_slow_ = false;  // the scan under way has taken longer than half a second
  bool applying_ = false;   // from Apply's click until its end has been shown
  sigc::signal<void(std::shared_ptr<const DriveScan>, bool)> scan_landed_;
  // Last, so that it goes first: no probe answer reaches a page that is being taken apart.
  std::unique_ptr<DriveProbes> drive_probes_;
};

}  // namespace kelvari
