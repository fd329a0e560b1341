/*
 * Narrows the kernel's block-device list to the drives an image may be written to, giving each its
 * node as id and a display text. The other two overloads end in the one that loops over the
 * entries, so the rules for leaving a device out sit in one place and the list order is kept.
 */
#include "inventory/usb_targets.hpp"

#include "core/sizes.hpp"

namespace kelvari {

bool is_offered_kind(const BlockEntry& entry) {
  // A card reader with no card in it reports zero sectors and drops out here.
  return !entry.is_partition() && entry.sectors > 0 && !entry.hidden && entry.nature == DeviceNature::drive;
}

std::string target_text(const BlockEntry& entry) {
  std::string text = entry.node() + " - " + size_text(entry.size_bytes());
  if (!entry.model.empty()) text += " " + entry.model;
  return text;
}

std::vector<UsbTarget> offered_targets(const std::vector<BlockEntry>& entries,
                                       const std::function<bool(const std::string&)>& is_system_disk) {
  std::vector<UsbTarget> targets;
  for (const auto& entry : entries) {
    if (!is_offered_kind(entry)) continue;
    const std::string node = entry.node();
    // A device-mapper disk is a system disk under either of its names.
    if (is_system_disk(node) || (!entry.mapper_name.empty() && is_system_disk("/dev/mapper/" + entry.mapper_name)))
      continue;
    targets.push_back({node, target_text(entry)});
  }
  return targets;
}

std::vector<UsbTarget> offered_targets(const std::vector<BlockEntry>& entries, const SystemDisks& system) {
  // The lambda's reference to system is needed only until this call returns.
  return offered_targets(entries, [&](const std::string& disk) { return system.is_system_disk(disk); });
}

std::vector<UsbTarget> offered_targets(const std::function<bool(const std::string&)>& is_system_disk) {
  return offered_targets(read_block_sysfs(), is_system_disk);
}

}  // namespace kelvari
