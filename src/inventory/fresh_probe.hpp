// What a device holds right now, read from the device itself, never from libblkid's cache
// (which trusts an entry it verified a short while ago: a stick swapped under the same node, or
// a loop device attached to another image, would still show its old UUID there). The drive
// list's scan, and whatever is about to be written into /etc/fstab or matched against it, ask
// here.
#pragma once

#include <optional>
#include <string>

#include "core/fstab.hpp"

namespace kelvari {

struct DeviceTags {
  std::string type;       // TYPE, e.g. ext4; empty without a filesystem
  std::string uuid;       // UUID of the filesystem
  std::string label;      // LABEL of the filesystem
  std::string partuuid;   // PARTUUID: the partition table's id for this partition
  std::string partlabel;  // PARTLABEL: the partition's name in a GPT
  std::string pttype;     // PTTYPE: the kind of partition table a whole disk holds ("gpt", "dos")
  std::string ptuuid;     // PTUUID: that table's id

  friend bool operator==(const DeviceTags&, const DeviceTags&) = default;
};

// Probes the device with libblkid's low-level probe (the filesystem superblocks and, for a
// partition, its entry in the disk's partition table), bypassing the cache. Tags the device
// does not have are empty; a device with two contradicting signatures has none. nullopt when
// the device cannot be opened or read (a stick pulled out, a path that names nothing).
std::optional<DeviceTags> probe_fresh(const std::string& device);

// Every name of the device as /etc/fstab may spell it (the node, UUID, LABEL, PARTUUID,
// PARTLABEL), read from the device itself now; only the node when it cannot be read.
DeviceNames read_device_names(const std::string& device);

}  // namespace kelvari
