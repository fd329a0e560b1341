// What a row of the drive list says about its device, without any widget and without any text:
// the record of a device libblkid reported and the state that decides which controls the row
// allows. The row makes its texts from these facts when it shows them, in the language of that
// moment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/mounts.hpp"
#include "inventory/block_sysfs.hpp"
#include "inventory/partition.hpp"

namespace kelvari {

struct BlockDevice;

// The record of a device libblkid reported, with its in-fstab and mounted flags and without its
// row's widgets yet; none for a swap area, which the list leaves out. It is in fstab when a
// line that is no comment names it in its first field by any of its names (device_in_fstab).
std::optional<Partition> partition_record(const BlockDevice& device);
// /etc/fstab and /proc/mounts as read once for all the records of one rebuild.
struct StateFiles {
  std::string fstab;  // its lines, each ended by a line feed; empty when it cannot be read
  MountTable mounts;
  static StateFiles read_now();
};

// The same with the files read once for a whole list.
std::optional<Partition> partition_record(const BlockDevice& device, const StateFiles& files);

// The state of a row's device, tested in this order.
enum class RowState {
  mounted,        // mounted now, whether or not it is in fstab
  fstab_only,     // in fstab, not mounted
  no_filesystem,  // neither, and libblkid reported no type
  free,           // neither, with a type: can be ticked and mounted
};
RowState row_state(bool in_fstab, bool mounted, bool has_type);

// How full a mounted filesystem is, as statvfs counts it (in bytes): what its files and
// metadata take, of the room the filesystem has.
struct SpaceUse {
  std::uint64_t used = 0;
  std::uint64_t total = 0;

  bool operator==(const SpaceUse&) const = default;
};

// What a row shows of its device that a rebuild knows at once, without asking the drive: the
// record's texts and flags, whether libblkid reported a type, the kind of drive, whether the
// device belongs to the running system, and where it is mounted; and, from the scan, its size,
// how full its filesystem is, and where it sits on its drive. Two rows with equal facts look
// and act the same.
struct RowFacts {
  std::string device;
  std::string uuid;
  std::optional<std::string> fs_type;  // none without a filesystem
  std::string label;
  bool in_fstab = false;
  bool mounted = false;
  bool has_type = false;
  DriveKind kind = DriveKind::hdd;
  bool on_system_disk = false;  // Format is not offered
  bool holds_system = false;    // a system mount or swap area is on it: Unmount is not offered
  std::string mount_point;        // for the Unmount button: where the device is mounted, or empty
  std::string shown_mount_point;  // asked again for a mounted row's target button
  std::uint64_t size_bytes = 0;   // the device's size, as the kernel gives it
  std::optional<SpaceUse> use;    // a mounted filesystem's use, as the last scan read it
  std::string drive;              // the whole drive the device belongs to (itself, for a whole one)
  int partition_number = 0;       // its number in the drive's table; 0 for a whole device
  // A device of the same drive that is mounted now (this one, when it is), or empty: nothing of
  // the drive's table can change while one is.
  std::string drive_mounted;

  bool operator==(const RowFacts&) const = default;
};
RowFacts row_facts(const Partition& record, DriveKind kind, bool on_system_disk, bool holds_system,
                   const MountTable& mounts);

}  // namespace kelvari
