// Remove Entry, one of the two actions of a partition that /etc/fstab lists but that is not
// mounted: every line that names the partition goes, so that the system no longer mounts it at
// boot. A line is the device's when its first field names the device by any of its names (the
// node, a /dev/disk/by-* link, UUID=, LABEL=, PARTUUID=, PARTLABEL=), the same reading Unmount
// uses to drop a device's lines and Mount Now to find the line it mounts through.
#pragma once

#include <string>
#include <vector>

#include "core/fstab.hpp"
#include "core/step_log.hpp"

namespace kelvari {

// The lines of the file (without their line feeds, in order) that name the device in their first
// field: the lines Remove Entry would take out, for its confirmation.
std::vector<std::string> entry_lines(const DeviceNames& names, const std::string& path = fstab_path);

struct RemoveEntryResult {
  bool ok = false;                 // the file was rewritten (or held no line of the device)
  std::vector<std::string> lines;  // the lines that went
  StepLog log;                     // the rewrite, with the lines that went
};

// Removes every line that names the device (under the fstab lock, by an atomic rewrite, a line in
// the system log too) and returns them. Safe on a worker thread.
RemoveEntryResult remove_entry(const DeviceNames& names);

}  // namespace kelvari
