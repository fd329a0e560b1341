// Every block device of the system with the three tags the drive list shows and the two more
// by which /etc/fstab may name it. The kernel's list (sysfs) names the devices and libblkid's
// low-level probe reads each one's signature from the device itself, several devices at once
// (in processes of their own, see signature_lines.hpp): a scan costs about as long as the
// slowest few devices, not the sum of all, and never shows what a cache remembers of a medium
// that has since been replaced.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "inventory/block_sysfs.hpp"
#include "inventory/fresh_probe.hpp"

namespace kelvari {

struct BlockDevice {
  std::string name;                 // the device path, e.g. /dev/sdb1 or /dev/mapper/data
  std::optional<std::string> type;  // TYPE; none for a device without a filesystem
  std::string uuid;                 // UUID, or empty
  std::string label;                // LABEL, or empty
  std::string partuuid;             // PARTUUID, or empty
  std::string partlabel;            // PARTLABEL, or empty
  std::string pttype;               // PTTYPE: the partition table a whole device holds, or empty
};

// The devices of the kernel's list, in its order (by device number), that the drive list can
// show: every device on which libblkid finds a signature (a filesystem, a swap area, the
// member of an array or volume group, a partition's entry in its disk's table), and the devices
// without any that could be formatted (see blank_devices), without a type. A whole disk with
// partitions is represented by them; a device that cannot be read is left out, and one whose
// signatures contradict each other counts as blank.
// The signatures are read by `read` when given (each node's answer, in the nodes' order), by
// read_signatures with signature_tool() otherwise.
using SignatureReader = std::function<std::vector<std::optional<DeviceTags>>(const std::vector<std::string>& nodes)>;
std::vector<BlockDevice> scan_block_devices(const std::vector<BlockEntry>& block_devices,
                                            const SignatureReader& read = {});

// The signature reader this program runs: the path of kelvari-probe, or empty when it is
// missing (the signatures are then read in this process, which is slower).
std::string signature_tool();

// What each of nodes holds (probe_fresh's answer), in their order, read by up to 16 runs of
// tool at once; an empty tool, or one that fails, leaves the reading to this process.
std::vector<std::optional<DeviceTags>> read_signatures(const std::vector<std::string>& nodes, const std::string& tool);

// The same for the kernel's list read now, one device at a time to on_device.
void for_each_block_device(const std::function<void(const BlockDevice&)>& on_device);

}  // namespace kelvari
