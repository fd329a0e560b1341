// The bootable-USB page: the image to write, the target drive, the checks and the confirmation
// before a write, and the write itself with its progress window. The page owns its choices (the
// image path, the offered drives and the chosen one); every read of a device (the target list,
// the drive's identity before and after the confirmation) runs as a job.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stringlist.h>
#include <gtkmm/window.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/jobs.hpp"
#include "flash/checksum.hpp"
#include "flash/image_writer.hpp"
#include "inventory/identity.hpp"
#include "inventory/usb_targets.hpp"

namespace kelvari {

class DriveImageWindow;
class FlashProgressWindow;
struct DriveScan;

class UsbPage : public Gtk::Box {
 public:
  // rescan asks the drive list to read the devices again (after a write).
  UsbPage(Gtk::Window& parent, JobLayer& jobs, std::function<void()> rescan);
  ~UsbPage() override;

  void relabel();

  // Reads the target list again (as a job); the user chooses the drive again.
  void refresh_usb_drives();
  // A scan of the drive list came back: its system disks, and after a hot-plug event its target
  // list, which keeps the choice while the same drive is there.
  void follow_scan(const std::shared_ptr<const DriveScan>& scan, bool follow_targets);

  void on_browse_clicked();
  // The image to write, as the file chooser gives it; the checksum file beside it is looked for
  // (as a job) and what was found is shown.
  void choose_image(const std::string& path);
  // "Save Drive as Image…": reads the drives (as a job) and opens the drive image window.
  void open_drive_image_window();
  // The write button: refuses a target that is no block device, an image that cannot be read,
  // whose checksum file has a bad signature, or that does not fit, then asks for confirmation
  // naming the drive.
  void start_flashing();
  // After the user confirmed: the progress window and the job, while the target is still the
  // drive `confirmed` was read from when the confirmation opened; otherwise nothing is
  // written, the user is told and both lists are read again.
  void start_confirmed_write(const std::string& image, const std::string& target, const DeviceIdentity& confirmed);

  // For the tests.
  const std::string& image_path() const { return iso_path_; }
  // The chosen target's node, or empty.
  std::string chosen_target() const;
  const std::vector<UsbTarget>& offered() const { return shown_targets_; }
  // Chooses the offered drive with this node; false when it is not offered.
  bool choose_target(const std::string& node);
  // Shows this target list in place of the system's (for a test's own device, which is never
  // offered); a hot-plug event that changes none of the system's drives leaves it as it is.
  void show_targets(const std::vector<UsbTarget>& targets) { display_targets(targets, false); }
  unsigned fills() const { return fills_; }
  bool refreshing() const { return refreshing_; }
  Gtk::DropDown& target_list() { return *usb_drop_down_; }
  Gtk::Button& flash_button() { return *flash_button_; }
  Gtk::Button& browse_button() { return *browse_button_; }
  Gtk::Button& refresh_button() { return *refresh_button_; }
  Gtk::CheckButton& verify_check() { return *verify_check_; }
  Gtk::CheckButton& eject_check() { return *eject_check_; }
  Gtk::Label& checksum_label() { return *checksum_label_; }
  Gtk::Button& drive_image_button() { return *drive_image_button_; }
  // True once the checksum beside the chosen image has been looked for.
  bool checksum_known() const { return checksum_.has_value(); }
  DriveImageWindow* drive_image_window() { return drive_image_window_.get(); }
  Gtk::Label& image_label() { return *iso_label_; }
  Gtk::Spinner& spinner() { return *flash_spinner_; }
  Gtk::Label& iso_step_label() { return *iso_step_label_; }
  Gtk::Label& target_step_label() { return *target_step_label_; }
  FlashProgressWindow* progress_window() { return progress_window_.get(); }

 private:
  void apply_flash_button_rule();
  // The system's drives, after a fill or a scan; keep_choice keeps the chosen drive while it is
  // offered unchanged.
  void show_usb_targets(const std::vector<UsbTarget>& targets, bool keep_choice);
  void display_targets(const std::vector<UsbTarget>& targets, bool keep_choice);
  void finish_flashing(WriteResult result);
  void show_checksum();

  Gtk::Window& parent_;
  JobLayer& jobs_;
  std::function<void()> rescan_;
  Gtk::Label* iso_step_label_ = nullptr;
  Gtk::Label* target_step_label_ = nullptr;
  Gtk::Label* iso_label_ = nullptr;
  Gtk::Button* browse_button_ = nullptr;
  Gtk::Button* refresh_button_ = nullptr;
  Gtk::Button* flash_button_ = nullptr;
  Gtk::DropDown* usb_drop_down_ = nullptr;
  Glib::RefPtr<Gtk::StringList> target_texts_;
  // "Verify after writing", ticked at the start; its state is kept across writes.
  Gtk::CheckButton* verify_check_ = nullptr;
  // "Eject when done", off at the start; its state is kept across writes.
  Gtk::CheckButton* eject_check_ = nullptr;
  // What was found beside the chosen image: a checksum file, signed or not, or none.
  Gtk::Label* checksum_label_ = nullptr;
  Gtk::Button* drive_image_button_ = nullptr;
  Gtk::Spinner* flash_spinner_ = nullptr;
  std::unique_ptr<FlashProgressWindow> progress_window_;
  std::unique_ptr<DriveImageWindow> drive_image_window_;
  std::string iso_path_;
  // The checksum found for iso_path_, once looked for; the look-up's number tells a late answer
  // for an earlier image.
  std::optional<ChecksumFound> checksum_;
  unsigned checksum_lookups_ = 0;
  std::vector<UsbTarget> shown_targets_;   // what the target list shows, in its order
  std::vector<UsbTarget> system_targets_;  // what the last fill or scan offered
  std::shared_ptr<const DriveScan> last_scan_;
  unsigned fills_ = 0;  // fills of the target list by refresh_usb_drives
  std::chrono::steady_clock::time_point fill_started_;  // when the last one began
  bool refreshing_ = false;
  bool writing_ = false;
};

}  // namespace kelvari
