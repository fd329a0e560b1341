// The system log's line for a destructive step (see core/system_log.hpp): the device by its node,
// the drive's model, the device's size and the drive's serial number as the kernel gives them (a
// loop device by the file it is attached to), what was done and how it ended.
#pragma once

#include <string>

namespace kelvari {

// "/dev/sdb1 (SanDisk Ultra, 14.9 GiB, serial 4C530001) ", read from sysfs now; the node alone
// when the kernel does not know it (any more).
std::string device_for_log(const std::string& node);

// Logs "<device_for_log(node)>: <what>: done" or "...: failed: <why>".
void log_destructive_step(const std::string& node, const std::string& what, bool ok, const std::string& why = {});
// The same for a device described with device_for_log before the step: switching a drive off
// takes its sysfs entry, and with it the model and serial, away.
void log_destructive_step_of(const std::string& described, const std::string& what, bool ok,
                             const std::string& why = {});

}  // namespace kelvari
