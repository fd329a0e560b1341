/*
 * Looks devices up by their exact name in the window's current partition records and hands out the
 * widgets of the matching row.
 */
#include "support/inventory_rows.hpp"

#include <stdexcept>

namespace kelvari::test {

bool has_row(KelvariWindow& window, const std::string& device) {
  for (const auto& record : window.disks().partitions())
    if (record.device == device) return true;
  return false;
}

ShownRow drive_row(KelvariWindow& window, const std::string& device) {
  for (const auto& record : window.disks().partitions()) {
    if (record.device != device) continue;
    // A listed device without a row gets its own message, and the dereference below needs the
    // check.
    if (!record.row) throw std::runtime_error("the record of " + device + " has no row");
    DriveRow& row = *record.row;
    // The widget pointers are borrowed from the row, so fetch them again after the list has been
    // rebuilt.
    return {record,         &row,
            &row.tick_box(), &row.kind_label(),
            &row.drive_line(), &row.target_title(),
            &row.target_button(), &row.format_button(),
            &row.unmount_button()};
  }
  throw std::runtime_error("no row for " + device);
}

std::vector<Gtk::ListBoxRow*> list_rows(KelvariWindow& window) {
  std::vector<Gtk::ListBoxRow*> rows;
  for (auto* child = window.disks().drive_list().get_first_child(); child; child = child->get_next_sibling())
    if (auto* row = dynamic_cast<DriveRow*>(child)) rows.push_back(row);
  return rows;
}

}  // namespace kelvari::test
