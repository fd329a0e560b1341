// Devices without any signature: a new or wiped stick, a fresh disk, a partition that was never
// formatted. libblkid's list leaves out a device on which it finds nothing at all, so the drive
// list adds these from the kernel's own list, to be formatted from their rows.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "inventory/block_sysfs.hpp"

namespace kelvari {

// The /dev paths of the devices in block_devices, in its order, whose numbers ("major:minor")
// are not among those libblkid reported, leaving out what cannot be formatted as it is: a whole
// disk that has partitions (its partitions are listed instead), a device something else is
// built on (a member of a volume group, an array or an encrypted mapping), an empty device
// (a loop device without a file, a card reader without a card), a DOS extended partition
// (which only points to the partitions inside it), memory-backed devices and hidden ones.
std::vector<std::string> blank_devices(const std::vector<BlockEntry>& block_devices,
                                       const std::set<std::string>& reported_numbers);

}  // namespace kelvari
