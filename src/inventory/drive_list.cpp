// The drive list's rebuild: every row and record is thrown away, then each block device but a
// swap area gets its record and its row in the same step, so partitions[i] always describes the
// i-th row. Nothing is kept from one scan to the next.
#include "app/main_window.hpp"
#include "inventory/block_devices.hpp"
#include "inventory/drive_row.hpp"

namespace kelvari {

void KelvariWindow::scan_disks() {
  while (auto* child = drive_list.get_first_child()) drive_list.remove(*child);
  partitions.clear();

  for_each_block_device([this](const BlockDevice& device) {
    auto record = partition_record(device);
    if (!record) return;
    append_drive_row(*this, *record, device.type.has_value(), probe_row(*this, *record));
    partitions.push_back(*record);
  });
}

}  // namespace kelvari
