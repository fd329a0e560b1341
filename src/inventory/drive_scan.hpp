// One scan of the drives for the drive list. The part that asks the kernel and the devices
// (the kernel's list of block devices, each device's signature and kind of drive, the disks
// that carry the running system) takes as long as the slowest devices and runs off the
// interface thread; the part that reads the in-fstab and mounted flags is quick and runs again on
// the interface thread when an action's rows are built.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "inventory/usb_targets.hpp"
#include "inventory/block_devices.hpp"
#include "inventory/block_sysfs.hpp"
#include "inventory/records.hpp"
#include "inventory/system_disks.hpp"

namespace kelvari {

struct ScannedDrive {
  Partition record;  // without its row yet
  RowFacts facts;
};

struct DriveScan {
  std::vector<BlockEntry> block_devices;
  SystemDisks system;
  std::vector<BlockDevice> devices;  // in the list's order
  std::map<std::string, DriveKind> kinds;  // each device's kind of drive, by its path
  std::vector<ScannedDrive> drives;  // the rows' records and facts, flags as of the scan
  std::vector<UsbTarget> usb_targets;  // the image writer's target list
  std::chrono::steady_clock::time_point started;  // when the scan began to read
};

// Reads no state of the interface: safe on a worker thread.
DriveScan scan_drives();

// The record and the row's facts of every device of the scan but the swap areas, with the
// flags read now.
std::vector<ScannedDrive> list_drives(const DriveScan& scan);

}  // namespace kelvari
