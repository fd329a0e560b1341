// One listed block device of the drive list, as the last scan found it.
#pragma once

#include <optional>
#include <string>

// The row's widgets are only pointed to here, so the record stays free of the toolkit.
namespace Gtk {
class Box;
class Button;
class CheckButton;
}  // namespace Gtk

namespace kelvari {

class DriveRow;

struct Partition {
  std::string device;  // as libblkid names it, e.g. /dev/sdb1
  std::string uuid;    // empty when the device has none
  std::optional<std::string> fs_type;  // TYPE tag; none for a device without a filesystem
  std::string label;   // empty when none
  bool in_fstab = false;
  bool mounted = false;
  // The row and its widgets; owned by drive_list, valid until the next scan.
  DriveRow* row = nullptr;
  Gtk::CheckButton* check_button = nullptr;
  Gtk::Button* target_button = nullptr;
  Gtk::Button* unmount_button = nullptr;
  Gtk::Box* row_box = nullptr;
};

}  // namespace kelvari
