// The program's main window: header bar with menu and fstab backup, the drive list page and the
// bootable-USB page. It owns the last drive scan and the secondary windows opened from it.
#pragma once

#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/notebook.h>
#include <gtkmm/spinner.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/build_info.hpp"
#include "flash/image_writer.hpp"
#include "inventory/usb_targets.hpp"
#include "inventory/fresh_probe.hpp"
#include "inventory/identity.hpp"
#include "inventory/records.hpp"

namespace kelvari {

class FormatWindow;
class UnmountDialog;
class FlashProgressWindow;
struct MountOutcome;
struct MountRequest;
class DriveProbes;
class UeventMonitor;
struct Uevent;
struct DriveScan;
struct ScannedDrive;

class KelvariWindow : public Gtk::Window {
 public:
  KelvariWindow();
  ~KelvariWindow() override;

  // Shell (main_window.cpp, style.cpp, about.cpp).
  void update_ui_texts();
  void load_css();
  void show_about();
  void set_language(bool english);  // the language actions: switch, texts, rebuild
  // The close request: refused, with an alert saying why, while a job runs that the end of the
  // process would cut off halfway.
  bool refuse_close_while_working();

  // Drive list page (disks_page.cpp).
  // Rebuilds the rows at once, from the devices of the last scan with their flags read now
  // (a row whose facts did not change stays, reset as a new row would be), and starts a fresh
  // scan of the devices; when it comes, the rows it changes are replaced. The drives' SMART
  // health follows from the probes.
  void scan_disks();
  // After a hot-plug event: a fresh scan, after which rows whose device is unchanged stay as
  // they are (with the user's tick and target) and a replaced row takes them over when device
  // and UUID match.
  void follow_hotplug(const std::vector<Uevent>& events);
  // True once no scan is under way and the probes of the last rebuild have all answered.
  bool drive_list_settled() const;
  std::string get_mount_point(const std::string& device);
  // Apply: copies the ticked rows and mounts them on a worker; a click while that runs does
  // nothing.
  void on_apply_clicked();
  // Apply's end, on the interface thread: the button, the rebuilt list and the alerts.
  void finish_apply(const std::vector<MountRequest>& requests, const std::vector<MountOutcome>& outcomes);
  void on_backup_clicked();
  void open_unmount_dialog(const std::string& device, const std::string& mount_point);
  // After the user confirmed: unmount, rebuild the list after a success, and say how it went.
  void finish_unmount(const std::string& device, bool remove_from_fstab);
  // From a row, listed is what the row showed of the device: the window opens only while the
  // device still holds that.
  void open_format_window(const std::string& device, const std::optional<DeviceTags>& listed = std::nullopt);

  // Bootable USB page (usb_page.cpp).
  void refresh_usb_drives();
  void on_browse_clicked();
  void apply_flash_button_rule();
  // iso_path in iso_label and its tooltip.
  void show_image_path();
  // The write button: refuses a target that is no block device, an image that cannot be read or
  // does not fit, then asks for confirmation naming the drive.
  void start_flashing();
  // After the user confirmed: the progress window and the job, while the target is still the
  // drive `confirmed` was read from when the confirmation opened; otherwise nothing is
  // written, the user is told and both lists are read again.
  void start_confirmed_write(const std::string& image, const std::string& target, const DeviceIdentity& confirmed);
  // The end of a write: spinner, write button, progress window, the result alert (with the
  // reason of a failure) and both drive lists.
  void finish_flashing(const WriteResult& result);

  // The members are public so that the tests can look at the window's state; only the
  // window's own methods change them.
  Gtk::Notebook* notebook = nullptr;
  Gtk::MenuButton* menu_button = nullptr;
  Gtk::ListBox drive_list;
  std::vector<Partition> partitions;
  std::unique_ptr<FormatWindow> format_window;
  std::unique_ptr<UnmountDialog> unmount_dialog;
  std::unique_ptr<FlashProgressWindow> progress_window;
  Glib::RefPtr<Gtk::CssProvider> css_provider;
  Gtk::Label* disks_tab_label = nullptr;
  Gtk::Label* usb_tab_label = nullptr;
  Gtk::Label* drives_heading = nullptr;
  Gtk::Label* iso_step_label = nullptr;
  Gtk::Label* target_step_label = nullptr;
  Gtk::Label* iso_label = nullptr;
  Gtk::Button* apply_button = nullptr;
  Gtk::Button* browse_button = nullptr;
  Gtk::Button* refresh_button = nullptr;
  Gtk::Button* flash_button = nullptr;
  Gtk::ComboBoxText* usb_combo = nullptr;
  // "Verify after writing", ticked at the start; its state is kept across writes.
  Gtk::CheckButton* verify_check = nullptr;
  Gtk::Spinner* flash_spinner = nullptr;
  std::string iso_path;
  // From Apply's click until its end has been shown.
  bool applying = false;
  // The devices as the last scan found them; the scans asked for and the one under way.
  std::shared_ptr<const DriveScan> last_scan;
  unsigned scans_asked = 0;
  unsigned scan_running = 0;  // the number of the scan under way, 0 when none
  unsigned scans_landed = 0;  // the number of the last scan that came back: all asked up to it are done
  unsigned rows_asked = 0;    // the scan asked for by the last scan_disks
  unsigned usb_list_follows = 0;  // after a hot-plug event: the scan until which the target list follows
  std::vector<UsbTarget> shown_usb_targets;  // what the target list was last filled with
  bool rows_in_english = false;              // the language the rows were built in
  unsigned usb_fills = 0;                    // fills of the target list by refresh_usb_drives
  // Last, so that they go first: no probe answer and no hot-plug event reaches a window that
  // is being taken apart.
  std::unique_ptr<DriveProbes> drive_probes;
  std::unique_ptr<UeventMonitor> hotplug;

 private:
  void start_scan();
  // How much of the list a rebuild keeps.
  enum class Rebuild {
    everything,    // new rows for all (the language changed)
    unchanged,     // rows whose facts are unchanged stay, reset as new ones (an action's rebuild)
    with_choices,  // those rows stay as the user left them, and so does anything else listed
  };
  void rebuild_drive_list(Rebuild how, std::vector<ScannedDrive> drives);
  void show_usb_targets(const std::vector<UsbTarget>& targets, bool keep_choice);
  DriveRow* row_of(const std::string& device);
};

}  // namespace kelvari
