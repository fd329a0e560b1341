// One listed block device of the drive list, as the last scan found it.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>

#include <string>

namespace kelvari {

struct Partition {
  std::string device;  // as libblkid names it, e.g. /dev/sdb1
  std::string uuid;    // empty when the device has none
  std::string fs_type; // TYPE tag, or "Unformatiert" / "Unformatted" when there is none
  std::string label;   // empty when none
  bool in_fstab = false;
  bool mounted = false;
  // The row's widgets; owned by the row in drive_list, valid until the next scan.
  Gtk::CheckButton* check_button = nullptr;
  Gtk::Button* target_button = nullptr;
  Gtk::Button* unmount_button = nullptr;
  Gtk::Box* row_box = nullptr;
};

}  // namespace kelvari
