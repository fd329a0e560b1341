// Unmounting one device, with the forced unmount as the fallback, and dropping its fstab lines.
#pragma once

#include <string>

#include "core/command.hpp"

namespace kelvari {

// "umount DEVICE 2>&1", or "umount -f DEVICE 2>&1" when forced.
Command umount_command(const std::string& device, bool force);

// Unmounts the device (plainly, then forced if that fails) and, when asked and the unmount
// succeeded, removes the lines of the device and of the mount point it had from /etc/fstab.
// Returns whether the device was unmounted; fstab_updated tells whether the removal (when one
// was asked for) went through, and is true when none was asked for or the unmount failed.
bool unmount_partition(const std::string& device, bool remove_from_fstab, bool& fstab_updated);
bool unmount_partition(const std::string& device, bool remove_from_fstab);

}  // namespace kelvari
