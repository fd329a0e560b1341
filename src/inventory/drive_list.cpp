#include "app/main_window.hpp"

namespace kelvari {

void KelvariWindow::scan_disks() {
  while (auto child = drive_list.get_first_child()) drive_list.remove(*child);
  partitions.clear();
}

std::string KelvariWindow::get_mount_point(const std::string&) { return {}; }

}  // namespace kelvari
