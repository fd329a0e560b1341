// Reading text files such as /etc/fstab and /proc/mounts line by line.
#pragma once

#include <functional>
#include <string>

namespace kelvari {

// Plain texts, not strings: a worker still running as the process ends may read them after
// the strings of the program are gone.
inline constexpr const char* fstab_path = "/etc/fstab";
inline constexpr const char* mounts_path = "/proc/mounts";

// Calls on_line for each line of the file (without its line feed) until it returns false.
// Returns false when the file could not be opened.
bool for_each_line(const std::string& path, const std::function<bool(const std::string&)>& on_line);

}  // namespace kelvari
