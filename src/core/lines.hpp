// Reading text files such as /etc/fstab and /proc/mounts line by line.
#pragma once

#include <functional>
#include <string>

namespace kelvari {

inline const std::string fstab_path = "/etc/fstab";
inline const std::string mounts_path = "/proc/mounts";

// Calls on_line for each line of the file (without its line feed) until it returns false.
// Returns false when the file could not be opened.
bool for_each_line(const std::string& path, const std::function<bool(const std::string&)>& on_line);

}  // namespace kelvari
