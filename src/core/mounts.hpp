// What /proc/mounts says about one device. A device is mounted when a line begins with its path
// followed by one space; the key includes the space, so /dev/sda10 never counts for /dev/sda1.
#pragma once

#include <string>

namespace kelvari {

// True when some line of /proc/mounts begins with device + " ".
bool is_mounted(const std::string& device);

// The second field of the first such line, exactly as the kernel writes it (a space in the
// path stays "\040"), or empty when there is none or the file cannot be read.
std::string find_mount_point(const std::string& device);

}  // namespace kelvari
