// Safe removal of a drive: every mount of the drive and its partitions is unmounted, everything
// written is flushed to the drive, and the drive is switched off the way the kernel offers (the
// disk deleted from its SCSI host through sysfs, then the USB device removed, which cuts the
// port's power where the hub can), so that it can be pulled out. Nothing is switched off while
// anything still uses the drive: a mount that stays busy, a mount in another mount namespace (a
// container, a service with mounts of its own), a program with a node open for writing, or a
// claim of the kernel's that nothing else explains; each is named with the programs behind it.
// Each sysfs write that switches the drive off is a line in the system log.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/step_log.hpp"

namespace kelvari {

struct Holder {
  int pid = 0;
  std::string name;  // the process's command name
  friend bool operator==(const Holder&, const Holder&) = default;
};

// The processes with something open on the filesystem mounted at mount_point: a file, their
// working or root directory, their program or a mapped library. Read from proc.
std::vector<Holder> processes_using(const std::string& mount_point, const std::string& proc = "/proc");

// The disk's node followed by its partitions' nodes, in name order, as sysfs lists them;
// empty when sys has no such disk.
std::vector<std::string> disk_nodes(const std::string& disk, const std::string& sys = "/sys");

// The sysfs files that switch the disk off, in the order they are written (each gets "1"): the
// disk's device/delete, then the remove file of the USB device it hangs on (or, when the kernel
// offers no remove, the disable file of its port). Empty for a disk without device/delete, such
// as a loop device.
std::vector<std::string> power_off_files(const std::string& disk, const std::string& sys = "/sys");

// Mounts of the drive in one other mount namespace, and the programs that live in it.
struct MountElsewhere {
  std::string node;         // the drive's node that is mounted
  std::string mount_point;  // as that namespace's programs see it
  friend bool operator==(const MountElsewhere&, const MountElsewhere&) = default;
};
struct OtherNamespace {
  std::vector<MountElsewhere> mounts;
  std::vector<Holder> processes;  // at most ten, by PID
  std::size_t more = 0;           // the namespace's processes beyond those
};

// A program with a node of the drive open.
struct OpenNode {
  Holder process;
  std::string node;
  friend bool operator==(const OpenNode&, const OpenNode&) = default;
};

enum class RemovalStatus {
  removed,         // unmounted, flushed and switched off: it can be pulled out
  flushed_only,    // unmounted and flushed; the kernel offers no way to switch it off
  not_a_disk,      // sys lists no such disk
  system_disk,     // the drive carries the running system
  busy,            // a mount stayed (busy_mount), held by holders
  in_use,          // a partition is an active swap area or carries another device (used_by)
  unmount_failed,  // umount failed for another reason (said)
  flush_failed,    // a node could not be flushed (said)
  power_off_failed,  // writing a sysfs file failed (said); unmounted and flushed all the same
  mounted_elsewhere,  // mounted in another mount namespace (elsewhere); writers may be listed too
  open_for_writing,   // programs have a node open for writing (writers)
  // The kernel refuses to let held_node go (an exclusive open fails): it is mounted or claimed
  // by something nothing else names. holders are the programs that have it open at all.
  held_exclusively,
};

struct RemovalResult {
  RemovalStatus status = RemovalStatus::unmount_failed;
  std::vector<std::string> unmounted;  // the mount points that were unmounted
  std::string busy_mount;
  std::vector<Holder> holders;
  std::string used_by;
  std::string said;
  std::vector<std::string> written;  // the sysfs files written, in order
  std::vector<OtherNamespace> elsewhere;
  std::vector<OpenNode> writers;
  std::string held_node;
  // What ran: each look for what uses the drive with what it found, each umount, the flush, each
  // sysfs write.
  StepLog log;

  // Whether the drive may be pulled out now: nothing of it is mounted and everything is written.
  bool ok() const {
    return status == RemovalStatus::removed || status == RemovalStatus::flushed_only ||
           status == RemovalStatus::power_off_failed;
  }
};

// The whole removal of one disk (a whole-disk node such as /dev/sdb). Never detaches a loop
// device: one is unmounted and flushed and then reported as one that cannot be switched off.
// A removal refused for a mount elsewhere or a writer found before anything was unmounted
// leaves this namespace's mounts as they were. Safe on a worker thread.
RemovalResult safely_remove(const std::string& disk, const std::string& sys = "/sys");

}  // namespace kelvari
