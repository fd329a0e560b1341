#include "inventory/drive_scan.hpp"

#include "inventory/probes.hpp"

namespace kelvari {

DriveScan scan_drives() {
  DriveScan scan;
  scan.started = std::chrono::steady_clock::now();
  scan.block_devices = read_block_sysfs();
  scan.system = read_system_disks(scan.block_devices);
  scan.usb_targets = offered_targets(scan.block_devices, scan.system);
  scan.devices = scan_block_devices(scan.block_devices);
  const auto usb = usb_nodes();
  for (const auto& device : scan.devices) scan.kinds[device.name] = drive_kind_of(device.name, usb);
  scan.drives = list_drives(scan);
  return scan;
}

std::vector<ScannedDrive> list_drives(const DriveScan& scan) {
  std::vector<ScannedDrive> drives;
  const StateFiles files = StateFiles::read_now();
  for (const auto& device : scan.devices) {
    auto record = partition_record(device, files);
    if (!record) continue;
    const auto kind = scan.kinds.find(record->device);
    RowFacts facts = row_facts(*record, kind == scan.kinds.end() ? DriveKind::hdd : kind->second,
                               scan.system.on_system_disk(record->device), scan.system.holds_system(record->device),
                               files.mounts);
    drives.push_back({std::move(*record), std::move(facts)});
  }
  return drives;
}

}  // namespace kelvari
