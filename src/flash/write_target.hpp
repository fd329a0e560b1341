// The drive an image is written to, as sysfs describes it: the nodes that must be unmounted
// before the write (the drive and its own partitions, never a neighbour whose name merely
// begins with the drive's), its size and model for the confirmation, and the step that frees
// it for the write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/process.hpp"
#include "core/step_log.hpp"
#include "inventory/probes.hpp"

namespace kelvari {

// The drive's node followed by the node of each partition that sysfs lists under it
// (<sys>/block/<disk>/<disk>* entries with a "partition" file), in name order.
std::vector<std::string> drive_nodes(const std::string& device, const std::string& sys = sysfs_dir);

// Unmounts every mount of each node (in this namespace), each node one argument.
Argv umount_nodes_command(const std::vector<std::string>& nodes);
// Erases the signatures left on the drive, also those beyond the end of the image (such as a
// backup GPT), so that nothing of the old contents is recognised afterwards.
Argv wipefs_target_command(const std::string& target);

// Unmounts the drive and its partitions and wipes its signatures, each run recorded in log;
// failures do not stop it here: a mount that stays makes the write refuse to open the drive.
void release_drive(const std::string& device, StepLog& log, const std::string& sys = sysfs_dir);

// Ejects the drive once it is written: `eject DEVICE`, and where that fails, the sysfs `delete`
// of the disk, after which the kernel forgets it and it can be pulled out. A loop device has
// neither: it stays attached, and the reason says so. Empty on success, otherwise why not. Both
// ways are recorded in log.
Argv eject_command(const std::string& device);
std::string eject_drive(const std::string& device, StepLog& log, const std::string& sys = sysfs_dir);

struct DriveFacts {
  std::uint64_t size = 0;  // in bytes; 0 when sysfs does not know the device
  std::string model;       // empty when the drive reports none (a loop device)
};

DriveFacts drive_facts(const std::string& device, const std::string& sys = sysfs_dir);

}  // namespace kelvari
