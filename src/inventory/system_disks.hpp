// The disks that carry the running system. A disk counts when it, one of its partitions, or a
// device built on it (device-mapper such as LVM or dm-crypt, md, a loop device whose backing
// file lies on it) holds a filesystem mounted at /, /boot, /boot/efi, /usr, /var or /home, or an
// active swap area. Such a disk is never offered as the target of an image write and is never
// formatted from the list; a device that holds one of those mounts itself is never unmounted
// from it.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "inventory/block_sysfs.hpp"

namespace kelvari {

struct SystemDisks {
  // The whole disks, as /dev paths; a device-mapper disk also under its /dev/mapper name.
  std::set<std::string> disks;
  // Every device on one of those disks: the disks, their partitions and the devices built on
  // them, named the same ways.
  std::set<std::string> on_disks;
  // The devices that hold one of the mounts or an active swap area themselves.
  std::set<std::string> holding;

  bool is_system_disk(const std::string& device) const { return disks.count(device) > 0; }
  bool on_system_disk(const std::string& device) const { return on_disks.count(device) > 0; }
  bool holds_system(const std::string& device) const { return holding.count(device) > 0; }
};

// Decides from the texts of /proc/self/mountinfo and /proc/swaps and the kernel's list of block
// devices.
SystemDisks find_system_disks(const std::string& mountinfo, const std::string& swaps,
                              const std::vector<BlockEntry>& block_devices);

// The same for the running system: its mount table and swap areas read now, with the kernel's
// list of block devices as read for the same rebuild (or read now).
SystemDisks read_system_disks(const std::vector<BlockEntry>& block_devices);
SystemDisks read_system_disks();

}  // namespace kelvari
