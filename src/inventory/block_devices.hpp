// Every block device libblkid knows, with the three tags the drive list shows and the two more
// by which /etc/fstab may name it.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace kelvari {

struct BlockDevice {
  std::string name;                 // the device path, e.g. /dev/sdb1
  std::optional<std::string> type;  // TYPE; none for a device without a filesystem
  std::string uuid;                 // UUID, or empty
  std::string label;                // LABEL, or empty
  std::string partuuid;             // PARTUUID, or empty
  std::string partlabel;            // PARTLABEL, or empty
};

// Probes all block devices through libblkid's default cache and calls on_device for each, in
// libblkid's order. A device that has gone since the cache file was written is left out.
void for_each_block_device(const std::function<void(const BlockDevice&)>& on_device);

}  // namespace kelvari
