// Destructive steps are told to the system log as well (syslog(3), under the name "kelvari";
// Void's socklog keeps them): a drive formatted, partitioned or written, a filesystem repaired,
// /etc/fstab changed. One line a step, in English as system logs are read, so that an
// administrator finds afterwards what was done to which drive, also when the window is long
// gone.
#pragma once

#include <string>

namespace kelvari {

// Sends the line to the system log: as a notice when the step succeeded, as an error when not.
// Nothing happens where no system logger listens.
void system_log(bool ok, const std::string& line);

}  // namespace kelvari
