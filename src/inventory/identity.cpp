// The identity of a device node, read afresh each time from the node's sysfs entry and from the
// device itself.
#include "inventory/identity.hpp"

#include "core/texts.hpp"
#include "inventory/block_sysfs.hpp"

namespace kelvari {

DeviceIdentity read_device_identity(const std::string& node, const std::string& sys) {
  DeviceIdentity identity;
  const auto entry = entry_of_node(node, sys);
  if (!entry) return identity;
  identity.present = true;
  identity.size_bytes = entry->size_bytes();
  // A loop device has no hardware behind it; the file it is attached to is what another
  // "drive" at the same node would differ by. A device-mapper device has only its own name.
  std::optional<BlockEntry> disk;
  if (entry->is_partition()) disk = read_block_entry(entry->disk, sys);
  const BlockEntry& drive = disk ? *disk : *entry;
  identity.model = !drive.backing_file.empty() ? drive.backing_file
                   : !drive.model.empty()      ? drive.model
                                               : drive.mapper_name;
  identity.serial = entry->serial;
  identity.tags = probe_fresh(node);
  return identity;
}

bool same_device(const DeviceIdentity& seen, const DeviceIdentity& now) {
  return seen.present && now.present && seen == now;
}

bool holds_as_listed(const std::optional<DeviceTags>& now, const DeviceTags& listed) {
  return now && now->type == listed.type && now->uuid == listed.uuid && now->label == listed.label;
}

std::string drive_changed_text(const std::string& device) {
  return fill(_("{1} is no longer the drive that was shown: it was removed or replaced by another one."), {device});
}

}  // namespace kelvari
