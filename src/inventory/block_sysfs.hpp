// What the kernel says about its block devices under /sys/class/block: which disk a partition
// belongs to, which devices are stacked on which (device-mapper, md, a loop device's backing
// file), and their sizes. It is read once per rebuild into a plain list, so that the questions
// asked of it (which disks carry the system, which devices have no signature) are plain
// functions that a test can ask of a list it wrote itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvari {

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
};

// Every block device of the system, ordered by device number as /proc/partitions lists them.
// Of a device without a medium (size 0: a loop device not attached, an empty card reader) only
// the name, the number and the size are read: nothing can be mounted on it or built on it.
std::vector<BlockEntry> read_block_sysfs(const std::string& sys = "/sys");

// The entry that a device path names: /dev/<name>, or /dev/mapper/<name> for device-mapper
// devices; null when the list has none.
const BlockEntry* find_entry(const std::vector<BlockEntry>& entries, const std::string& device);

// The device number of a device node, "major:minor", or empty when it is no block device.
std::string device_number(const std::string& device);

}  // namespace kelvari
