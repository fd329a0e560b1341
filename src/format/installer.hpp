// Makes sure the user-space tools of a filesystem are installed, through XBPS, before the
// program mounts or creates that filesystem.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "core/command.hpp"

namespace kelvari {

// Filesystem type (as libblkid and the format window name it) -> XBPS package with its tools.
const std::map<std::string, std::string>& fs_tool_packages();

// "xbps-query -S PKG > /dev/null || xbps-install -y PKG" for a known type; nothing otherwise.
// Only the package name from the table goes into the command, never the caller's text.
std::optional<Command> fs_tool_command(const std::string& fstype);

// Runs that command; the outcome is not reported (a missing tool shows up as a failed mount or
// mkfs later).
void install_fs_tool(const std::string& fstype);

}  // namespace kelvari
