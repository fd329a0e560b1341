// What a row of the drive list says about its device, without any widget: the record of a
// device libblkid reported, the state that decides which controls the row allows, the texts it
// shows and the probes it asks. None of it needs a display.
#pragma once

#include <optional>
#include <string>

#include "core/mounts.hpp"
#include "inventory/partition.hpp"

namespace kelvari {

struct BlockDevice;

// The record of a device libblkid reported, with its in-fstab and mounted flags and without its
// row's widgets yet; none for a swap area, which the list leaves out. A device without a TYPE
// tag gets "Unformatiert" / "Unformatted" in the language of the moment. It is in fstab when a
// line that is no comment names it in its first field by any of its names (device_in_fstab).
std::optional<Partition> partition_record(const BlockDevice& device);
// /etc/fstab and /proc/mounts as read once for all the records of one rebuild.
struct StateFiles {
  std::string fstab;  // its lines, each ended by a line feed; empty when it cannot be read
  MountTable mounts;
  static StateFiles read_now();
};

// The same with the text for a device without a type given (a scan off the interface thread
// must not read the language of the moment) and the files read once.
std::optional<Partition> partition_record(const BlockDevice& device, const std::string& unformatted,
                                          const StateFiles& files);

// The state of a row's device, tested in this order.
enum class RowState {
  mounted,        // mounted now, whether or not it is in fstab
  fstab_only,     // in fstab, not mounted
  no_filesystem,  // neither, and libblkid reported no type
  free,           // neither, with a type: can be ticked and mounted
};
RowState row_state(bool in_fstab, bool mounted, bool has_type);

// The drive line: the coloured kind tag, the device path, the label in brackets when there is
// one, and the type in square brackets; every inserted text shows literally.
std::string drive_line_markup(const std::string& tag, const std::string& device, const std::string& label,
                              const std::string& fs_type);
// Three lines: type, UUID (or "None" / "Keine") and SMART health.
std::string drive_tooltip(const std::string& fs_type, const std::string& uuid, const std::string& health);
// "/mnt/" and the first eight characters of the UUID, or "/mnt/unknown" without one.
std::string default_target(const std::string& uuid);

// What a row shows of its device that a rebuild knows at once, without asking the drive: the
// record's texts and flags, whether libblkid reported a type, the kind of drive, whether the
// device belongs to the running system, and where it is mounted. Two rows with equal facts look
// and act the same.
struct RowFacts {
  std::string device;
  std::string uuid;
  std::string fs_type;
  std::string label;
  bool in_fstab = false;
  bool mounted = false;
  bool has_type = false;
  std::string kind;             // "[USB]", "[NVMe]", "[SD]", "[SSD]" or "[HDD]"
  bool on_system_disk = false;  // Format is not offered
  bool holds_system = false;    // a system mount or swap area is on it: Unmount is not offered
  std::string mount_point;        // for the Unmount button: where the device is mounted, or empty
  std::string shown_mount_point;  // asked again for a mounted row's target button

  bool operator==(const RowFacts&) const = default;
};
RowFacts row_facts(const Partition& record, bool has_type, const std::string& kind, bool on_system_disk,
                   bool holds_system, const MountTable& mounts);

// Shown until the SMART query has answered.
inline const std::string health_pending = "…";

}  // namespace kelvari
