// What must hold before a partition table is changed, and the hold itself. A change acts on a
// whole drive named by its node, and a stick pulled out and another plugged in may get the same
// node, so the drive is read again and compared with what the user confirmed. The drive that
// carries the running system is never changed, nor a drive of which anything is in use: a
// mounted partition (named with the programs that hold it), an active swap area, a device built
// on it (LVM, dm-crypt, md), or a claim of the kernel's that nothing else explains (a mount in
// another mount namespace). The kernel's word comes last and stays: the drive is opened
// exclusively, which it refuses while anything of the drive is mounted or claimed, and that open
// is kept, with udev's lock on it, for as long as the table is written and the kernel told.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "inventory/block_sysfs.hpp"
#include "inventory/identity.hpp"
#include "mount/safe_removal.hpp"

namespace kelvari {

// The drive a change is for, as the user confirmed it: its whole-disk node as the kernel names
// it (/dev/sdb, not a /dev/disk/by-id link: its partitions' nodes are found from that name),
// and its identity read (read_device_identity) when the confirmation was asked.
struct DriveChoice {
  std::string node;
  DeviceIdentity identity;
};

struct DriveUse {
  enum class Kind {
    mounted,  // `where` is the mount point; `programs` have files open there
    swap,     // an active swap area
    holder,   // `where` is the device built on it (dm-0, md127)
    claimed,  // the kernel refuses an exclusive open; nothing here says why
  };
  Kind kind = Kind::mounted;
  std::string node;
  std::string where;
  std::vector<Holder> programs;

  friend bool operator==(const DriveUse&, const DriveUse&) = default;
};

// What of the disk (its node and its partitions' nodes) is in use in one of the ways that this
// mount namespace and sysfs can name. Safe on a worker thread.
std::vector<DriveUse> find_drive_uses(const std::string& disk);

enum class GuardRefusal {
  none,
  not_a_drive,    // no whole drive: a partition, no block device, or one that holds no table
                  // (memory, an optical drive, a device built on others)
  drive_changed,  // not the drive that was confirmed (any more)
  system_disk,    // carries the running system
  in_use,         // see uses
};

struct GuardCheck {
  GuardRefusal refusal = GuardRefusal::none;
  std::vector<DriveUse> uses;
  std::optional<BlockEntry> entry;  // the drive's sysfs entry, when there is one
  explicit operator bool() const { return refusal == GuardRefusal::none; }
};

// The checks in that order, from sysfs, the mount table and the device itself.
GuardCheck check_drive(const DriveChoice& choice);

// The drive opened for reading and writing, exclusively, with udev's lock (flock) on it so that
// no prober reads it half written. The kernel lets go of both when the object goes.
class DriveHold {
 public:
  // Tries for a moment, since a prober's exclusive open comes and goes; on failure fd() is -1
  // and error() is errno: EBUSY when something holds the drive (use() says which node the
  // kernel refuses), EROFS for a write-protected card, ...
  explicit DriveHold(const std::string& disk);
  ~DriveHold();
  DriveHold(const DriveHold&) = delete;
  DriveHold& operator=(const DriveHold&) = delete;

  int fd() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int error() const { return error_; }
  const DriveUse& use() const { return use_; }
  // Flushes what was written and lets go of the drive; false (with errno's text in failure)
  // when the flush failed.
  bool release(std::string& failure);

 private:
  int fd_ = -1;
  int error_ = 0;
  DriveUse use_;
};

}  // namespace kelvari
