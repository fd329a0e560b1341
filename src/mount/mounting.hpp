// Mounting one ticked partition at its target directory and giving it its fstab entry, so the
// system mounts it there again at every boot.
#pragma once

#include <string>

#include "core/command.hpp"

namespace kelvari {

// True when dir exists, can be opened as a directory and holds anything besides "." and "..".
bool directory_has_entries(const std::string& dir);

// "mkdir -p TARGET" and "mount DEVICE TARGET", each argument one literal word.
Command mkdir_command(const std::string& target);
Command mount_command(const std::string& device, const std::string& target);

enum class MountResult {
  mounted,       // mounted at target, entry appended to /etc/fstab
  no_uuid,       // refused: the entry names the partition by its UUID, and it has none
  not_empty,     // refused: the target directory holds something
  mount_failed,  // mount returned non-zero; no entry written
  entry_failed,  // mounted, but the entry could not be appended
};

// The steps for one partition: refuse one without a UUID, install the filesystem's tools,
// refuse a target that holds something, create the target with its parents, mount, and append
// the entry once the mount has succeeded.
MountResult mount_with_entry(const std::string& device, const std::string& uuid,
                             const std::string& fs_type, const std::string& target);

}  // namespace kelvari
