#include "support/inventory_rows.hpp"

#include <stdexcept>

namespace kelvari::test {

namespace {

template <typename T>
T* child_as(Gtk::Widget* parent, int index) {
  Gtk::Widget* child = parent ? parent->get_first_child() : nullptr;
  for (int i = 0; child && i < index; ++i) child = child->get_next_sibling();
  auto* typed = dynamic_cast<T*>(child);
  if (!typed) throw std::runtime_error("unexpected widget tree in a drive row");
  return typed;
}

}  // namespace

bool has_row(KelvariWindow& window, const std::string& device) {
  for (const auto& record : window.partitions)
    if (record.device == device) return true;
  return false;
}

DriveRow drive_row(KelvariWindow& window, const std::string& device) {
  for (const auto& record : window.partitions) {
    if (record.device != device) continue;
    DriveRow row;
    row.record = &record;
    row.row = dynamic_cast<Gtk::ListBoxRow*>(record.row_box->get_parent());
    row.check = child_as<Gtk::CheckButton>(record.row_box, 0);
    row.line = child_as<Gtk::Label>(record.row_box, 1);
    auto* column = child_as<Gtk::Box>(record.row_box, 2);
    row.title = child_as<Gtk::Label>(column, 0);
    row.target = child_as<Gtk::Button>(column, 1);
    auto* buttons = child_as<Gtk::Box>(record.row_box, 3);
    row.format = child_as<Gtk::Button>(buttons, 0);
    row.unmount = child_as<Gtk::Button>(buttons, 1);
    return row;
  }
  throw std::runtime_error("no row for " + device);
}

std::vector<Gtk::ListBoxRow*> list_rows(KelvariWindow& window) {
  std::vector<Gtk::ListBoxRow*> rows;
  for (auto* child = window.drive_list.get_first_child(); child; child = child->get_next_sibling())
    if (auto* row = dynamic_cast<Gtk::ListBoxRow*>(child)) rows.push_back(row);
  return rows;
}

}  // namespace kelvari::test
