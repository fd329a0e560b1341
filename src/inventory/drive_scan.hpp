// One scan of the drives for the drive list. The part that asks the kernel and the devices
// (the kernel's list of block devices, each device's signature and kind of drive, the disks
// that carry the running system, how full each mounted filesystem is) takes as long as the
// slowest devices and runs off the interface thread; the part that reads the in-fstab and
// mounted flags is quick and runs again on the interface thread when an action's rows are
// built. The rows are grouped by the drive they belong to, each drive with facts of its own
// for the heading above its rows.
#pragma once

#include <chrono>
#include <map>
#include <optional>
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

// A whole drive as the heading of its rows shows it: what the kernel says of it and what of it is
// mounted now. A loop device, a device-mapper or md device and a filesystem on a whole disk are
// drives too, each with its one row.
struct DiskFacts {
  std::string node;  // as its rows name it: /dev/sdb, /dev/loop3, /dev/mapper/data
  DriveKind kind = DriveKind::hdd;
  DeviceNature nature = DeviceNature::drive;
  std::string model;         // as the drive reports it; may be empty
  std::string serial;        // where the kernel knows one
  std::string backing_file;  // a loop device's file
  std::vector<std::string> built_on;  // device-mapper, md: the nodes of the devices under it
  std::uint64_t size_bytes = 0;
  bool removable = false;
  bool on_system_disk = false;
  bool partitioned = false;       // the kernel shows partitions of it
  std::string table_signature;    // the partition table libblkid found on it ("gpt", "dos"), or empty
  bool whole_filesystem = false;  // libblkid found a filesystem (or swap) on the whole device
  std::vector<std::string> mounted;  // its listed devices that are mounted, flags as of the list

  bool operator==(const DiskFacts&) const = default;
};

struct DriveScan {
  std::vector<BlockEntry> block_devices;
  SystemDisks system;
  std::vector<BlockDevice> devices;  // in the list's order
  std::map<std::string, DriveKind> kinds;  // each device's kind of drive, by its path
  std::vector<ScannedDrive> drives;  // the rows' records and facts, flags as of the scan
  std::vector<UsbTarget> usb_targets;  // the image writer's target list
  // How full each mounted device's filesystem was (statvfs of its mount point), by its path.
  std::map<std::string, SpaceUse> usage;
  std::chrono::steady_clock::time_point started;  // when the scan began to read
};

// Reads no state of the interface: safe on a worker thread.
DriveScan scan_drives();

// The record and the row's facts of every device of the scan but the swap areas, with the
// flags read now (a mounted row's use as the scan read it).
std::vector<ScannedDrive> list_drives(const DriveScan& scan);

// The drives of those rows, each once, in the order of their first rows: every whole device with
// a row or with partitions the kernel shows (one whose partitions all are swap areas too).
std::vector<DiskFacts> list_disks(const DriveScan& scan, const std::vector<ScannedDrive>& drives);

// How full the filesystem mounted at mount_point is; nullopt when statvfs cannot say.
std::optional<SpaceUse> space_use(const std::string& mount_point);

}  // namespace kelvari
