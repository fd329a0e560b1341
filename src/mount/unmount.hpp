// Unmounting one device, with the forced unmount as the fallback, and dropping its fstab lines.
#pragma once

#include <string>

#include "core/process.hpp"
#include "core/step_log.hpp"

namespace kelvari {

// "umount DEVICE", or "umount -f DEVICE" when forced.
Argv umount_command(const std::string& device, bool force);

struct UnmountOutcome {
  bool unmounted = false;
  // When the device stayed mounted: the last lines of what umount said about it.
  std::string reason;
  // Whether the removal from /etc/fstab (when one was asked for) went through; true when none
  // was asked for or the unmount failed.
  bool fstab_updated = true;
  // How many lines the removal dropped.
  int removed_lines = 0;
  // What ran: umount (and the forced one), the rewrite of /etc/fstab with the lines that went.
  StepLog log;
};

// Unmounts the device (plainly, then forced if that fails) and, when asked and the unmount
// succeeded, removes from /etc/fstab every line that names the device or the mount point it
// had (a line in the system log too). The names are read from the device itself, and the mount
// point from /proc/mounts, before the unmount.
UnmountOutcome unmount_device(const std::string& device, bool remove_from_fstab);

}  // namespace kelvari
