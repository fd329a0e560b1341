// What the kernel says about its block devices under /sys/class/block: which disk a partition
// belongs to, which devices are stacked on which (device-mapper, md, a loop device's backing
// file), their sizes, and what drive they are (model, serial number, the bus it hangs on, the
// rotational flag). It is read once per rebuild into a plain list, so that the questions asked
// of it (which disks carry the system, which devices have no signature, which drives an image
// may be written to, what kind of drive a row shows) are plain functions that a test can ask of
// a list it wrote itself. Everything else in the program that needs a fact of a device node
// (its size, whether it is a partition, the drive's model for the identity check) asks here
// too, through the node's entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvari {

// The kind of drive a device sits on, decided from the kernel's facts in this order: a drive on
// a USB bus, an NVMe namespace, an MMC/SD card, then the rotational flag of the disk.
enum class DriveKind { usb, nvme, sd, ssd, hdd };

// The drive list's tag of a kind: "[USB]", "[NVMe]", "[SD]", "[SSD]" or "[HDD]".
std::string kind_tag(DriveKind kind);

// The order of the decision, for every caller that knows the facts some other way.
DriveKind decide_drive_kind(bool on_usb, bool nvme, bool mmc, bool rotational);

// The buses and hosts above a device, from its place under /sys/devices (the directory given, a
// /sys/block or /sys/class/block link included, with every link resolved): a USB root hub
// ("usb1"), the NVMe class ("nvme", "nvme-subsystem"), an MMC host ("mmc_host").
struct DeviceBus {
  bool usb = false;
  bool nvme = false;
  bool mmc = false;
};
DeviceBus device_bus(const std::string& device_dir);

// What the kernel makes of a device, by its own facts (the major number, the SCSI peripheral
// type, the driver's name prefix), never by a model text.
enum class DeviceNature {
  drive,    // a disk, a partition, or a device built on them (device-mapper, md)
  loop,     // a loop device: a file seen as a disk
  zram,     // compressed memory
  ram,      // a RAM disk (brd)
  optical,  // a CD, DVD or Blu-ray drive
};

struct BlockEntry {
  std::string name;     // the name below /dev and /sys/class/block: sda, sda1, dm-0, loop3p1
  std::string number;   // the device number, "major:minor"
  std::string disk;     // a partition's disk (sda for sda1); empty for a whole disk
  std::uint64_t sectors = 0;  // the size in 512-byte units
  std::vector<std::string> slaves;   // the devices this one is built on (dm, md)
  std::vector<std::string> holders;  // the devices built on this one
  std::string backing_file;  // a loop device's file, as the kernel names it; empty otherwise
  std::string mapper_name;   // a device-mapper device's name under /dev/mapper; empty otherwise
  bool hidden = false;       // a device the kernel keeps from users (a multipath NVMe path)
  // The disk sequence number: new for every medium the disk gets and every loop attach, so it
  // tells one stick from the next on the same node. Empty where the kernel has none.
  std::string sequence;

  // Of the drive the device belongs to (for a partition: of its disk).
  DeviceNature nature = DeviceNature::drive;
  DriveKind kind = DriveKind::hdd;
  std::string model;    // vendor and model as the drive reports them ("SanDisk Ultra"); may be empty
  std::string serial;   // its serial number or world-wide name, where the kernel knows one
  bool removable = false;   // the drive says its medium can be taken out
  bool rotational = true;   // the kernel's queue/rotational; true when it does not say
  // The partition's number in its disk's table; 0 for a whole disk.
  int partition_number = 0;

  // The device node: /dev/ and the name, with the "!" that sysfs writes for a "/" of a kernel
  // name (cciss!c0d0) turned back.
  std::string node() const;
  // The node the drive list names it by, as libblkid does: a device-mapper device by its name
  // under /dev/mapper, any other by node().
  std::string listed_node() const;
  std::uint64_t size_bytes() const { return sectors * 512; }
  bool is_partition() const { return !disk.empty(); }
};

// Every block device of the system, ordered by device number as /proc/partitions lists them.
// Of a device without a medium (size 0: a loop device not attached, an empty card reader) only
// the name, the number, the size and its nature are read: nothing can be mounted on it, built
// on it or written to it.
std::vector<BlockEntry> read_block_sysfs(const std::string& sys = "/sys");

// One device's entry, read from <sys>/class/block/<name>; nullopt when sysfs has no such device.
std::optional<BlockEntry> read_block_entry(const std::string& name, const std::string& sys = "/sys");

// The entry of a device node, found through the node's device number (so a symbolic link such as
// /dev/disk/by-id/... works too); nullopt when the path is no block device sysfs knows.
std::optional<BlockEntry> entry_of_node(const std::string& node, const std::string& sys = "/sys");

// The entry that a device path names: /dev/<name>, or /dev/mapper/<name> for device-mapper
// devices; null when the list has none.
const BlockEntry* find_entry(const std::vector<BlockEntry>& entries, const std::string& device);

// The device number of a device node, "major:minor", or empty when it is no block device.
std::string device_number(const std::string& device);

// The name of a device node's sysfs entry: /dev/sdb → "sdb"; sysfs spells a "/" of a kernel
// name (cciss/c0d0) as "!". And back: the node of a sysfs entry's name.
std::string sysfs_name(const std::string& node);
std::string node_of(std::string sysfs_entry);

struct PartitionNode {
  int number = 0;    // its number in the disk's table
  std::string node;  // /dev/sdb1, /dev/nvme0n1p1, /dev/cciss/c0d0p1

  bool operator==(const PartitionNode&) const = default;
};

// The partitions that sysfs lists under a disk (<sys>/block/<disk>/<disk>* entries with a
// "partition" file), in name order: never a neighbour whose name merely begins with the disk's.
std::vector<PartitionNode> partitions_of(const std::string& disk_node, const std::string& sys = "/sys");

// The node of partition `number` of the disk once the kernel has made it; empty until then.
std::string partition_node(const std::string& disk_node, int number, const std::string& sys = "/sys");

}  // namespace kelvari
