// The drive list's rebuild: every row and record is thrown away, then each block device but a
// swap area gets its record and its row in the same step, so partitions[i] always describes the
// i-th row. Nothing is kept from one scan to the next.
#include "app/main_window.hpp"
#include "app/mounts.hpp"
#include "app/texts.hpp"
#include "inventory/block_devices.hpp"
#include "inventory/drive_row.hpp"

namespace kelvari {

void KelvariWindow::scan_disks() {
  while (auto* child = drive_list.get_first_child()) drive_list.remove(*child);
  partitions.clear();

  for_each_block_device([this](const BlockDevice& device) {
    Partition record;
    record.fs_type = device.type ? *device.type : tr("Unformatiert", "Unformatted");
    if (record.fs_type == "swap") return;
    record.device = device.name;
    record.uuid = device.uuid;
    record.label = device.label;
    record.in_fstab = uuid_in_fstab(record.uuid);
    record.mounted = is_mounted(record.device);
    append_drive_row(*this, record, device.type.has_value(), probe_row(*this, record));
    partitions.push_back(record);
  });
}

}  // namespace kelvari
