// The target drives offered for an image write, made from the kernel's list of block devices:
// every whole disk with a medium, but loop devices, compressed memory, RAM disks and optical
// drives (told by the kernel's own facts, never by a model text) and the disks the running
// system lives on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "inventory/block_sysfs.hpp"
#include "inventory/system_disks.hpp"

namespace kelvari {

// One entry of the target list: the device node that is written to, and the text shown for it.
struct UsbTarget {
  std::string id;
  std::string text;

  bool operator==(const UsbTarget&) const = default;
};

// Whether an image may be written to the device: a whole disk with a medium, no loop device,
// compressed memory, RAM disk or optical drive, and not hidden by the kernel.
bool is_offered_kind(const BlockEntry& entry);

// "/dev/sdb - 14.9 GiB SanDisk Ultra": the node, the size (size_text) and the model when the
// drive reports one.
std::string target_text(const BlockEntry& entry);

// The entries of the target list, in the order of the kernel's list.
std::vector<UsbTarget> offered_targets(const std::vector<BlockEntry>& entries, const SystemDisks& system);
std::vector<UsbTarget> offered_targets(const std::vector<BlockEntry>& entries,
                                       const std::function<bool(const std::string&)>& is_system_disk);
// The same from the kernel's list read now.
std::vector<UsbTarget> offered_targets(const std::function<bool(const std::string&)>& is_system_disk);

}  // namespace kelvari
