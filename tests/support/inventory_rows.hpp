// Reading one row of the drive list back in a test: the record of a device in the window's
// partitions and the widgets of its row, as the row offers them.
#pragma once

#include <gtkmm.h>

#include <string>

#include "app/main_window.hpp"
#include "inventory/partition.hpp"
#include "pages/disks_page.hpp"
#include "pages/drive_row.hpp"

namespace kelvari::test {

struct ShownRow {
  Partition record;  // a copy: a hot-plug rebuild may replace the window's records
  DriveRow* row = nullptr;
  Gtk::CheckButton* check = nullptr;
  Gtk::Label* kind = nullptr;    // the kind tag, coloured by its style class
  Gtk::Label* line = nullptr;    // kind tag, device, label, type (markup); the tooltip
  Gtk::Label* title = nullptr;   // "Ziel:" / "Target:"
  Gtk::Button* target = nullptr;
  Gtk::Button* format = nullptr;
  Gtk::Button* unmount = nullptr;
};

// Whether the last scan listed the device.
bool has_row(KelvariWindow& window, const std::string& device);
// The row of the device; throws when the last scan did not list it.
ShownRow drive_row(KelvariWindow& window, const std::string& device);
// The device rows of drive_list, in order (not the drives' headings nor their free-space rows).
std::vector<Gtk::ListBoxRow*> list_rows(KelvariWindow& window);

}  // namespace kelvari::test
