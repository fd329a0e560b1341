// The steps that Apply, Mount Now, Unmount and Remove Entry share, each recorded in the job's
// record as it runs: making a mount point, running mount or umount, appending a device's fstab
// entry and removing its lines. Every change of /etc/fstab is also one line in the system log,
// naming the device. Safe on a worker thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/fstab.hpp"
#include "core/process.hpp"
#include "core/step_log.hpp"

namespace kelvari {

// Runs the program as one step of the record, titled title.
RunResult run_step(const Argv& argv, Text title, StepLog& log);

// Creates the directory with its parents. Empty when it is there now; otherwise why not
// ("DIR: Not a directory").
std::string make_mount_point(const std::string& dir, StepLog& log);

// Appends the entry (a line of fstab_entry) for the device to /etc/fstab; false when the file
// could not be changed, which then stays as it was.
bool add_fstab_entry(const std::string& device, const std::string& entry, StepLog& log);

// Removes every line of the device (names.node by any of its names) and of mount_point from
// /etc/fstab: the lines that went; none when the file could not be changed, which then stays as
// it was.
std::optional<std::vector<std::string>> remove_device_lines(const DeviceNames& names, const std::string& mount_point,
                                                            StepLog& log);

}  // namespace kelvari
