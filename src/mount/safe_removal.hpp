// Safe removal of a drive: every mount of the drive and its partitions is unmounted, everything
// written is flushed to the drive, and the drive is switched off the way the kernel offers (the
// disk deleted from its SCSI host through sysfs, then the USB device removed, which cuts the
// port's power where the hub can), so that it can be pulled out. A mount that stays busy names
// the processes that hold it.
#pragma once

#include <string>
#include <vector>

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
};

struct RemovalResult {
  RemovalStatus status = RemovalStatus::unmount_failed;
  std::vector<std::string> unmounted;  // the mount points that were unmounted
  std::string busy_mount;
  std::vector<Holder> holders;
  std::string used_by;
  std::string said;
  std::vector<std::string> written;  // the sysfs files written, in order

  // Whether the drive may be pulled out now: nothing of it is mounted and everything is written.
  bool ok() const {
    return status == RemovalStatus::removed || status == RemovalStatus::flushed_only ||
           status == RemovalStatus::power_off_failed;
  }
};

// The whole removal of one disk (a whole-disk node such as /dev/sdb). Never detaches a loop
// device: one is unmounted and flushed and then reported as one that cannot be switched off.
// Safe on a worker thread.
RemovalResult safely_remove(const std::string& disk, const std::string& sys = "/sys");

// Texts, made when shown.
std::string safe_removal_button_text();  // "Sicher entfernen" / "Safely Remove"
std::string safe_removal_heading(const RemovalResult& result);
std::string safe_removal_detail(const std::string& disk, const RemovalResult& result);

}  // namespace kelvari
