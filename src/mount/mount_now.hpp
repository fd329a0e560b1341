// Mount Now, one of the two actions of a partition that /etc/fstab lists but that is not mounted
// (Remove Entry is the other): it mounts the partition through its own line, as the boot would.
// The line is the first that names the device by any of its names (entry_lines).
#pragma once

#include <string>

#include "core/fstab.hpp"
#include "core/process.hpp"
#include "core/step_log.hpp"
#include "filesystems/installer.hpp"

namespace kelvari {

// mount with the line's source and directory (escapes decoded): it mounts through exactly that
// line, with its type and options.
Argv mount_now_command(const std::string& source, const std::string& target);

enum class MountNowStatus {
  mounted,          // mounted where its line says
  no_entry,         // no line names the device
  already_mounted,  // it is mounted already (mount_point tells where)
  not_mountable,    // its line is a swap area or has no directory as its target
  install_failed,   // the type's tools could not be installed
  not_empty,        // the line's directory holds something; nothing was mounted over it
  mount_failed,     // mount said no (said tells why), or the directory could not be made
  other_device,     // mount succeeded, but what it mounted is not this device (taken off again)
};

struct MountNowResult {
  MountNowStatus status = MountNowStatus::mount_failed;
  std::string line;         // the line it mounted through
  std::string target;       // that line's directory (escapes decoded)
  std::string mount_point;  // already_mounted: where
  Argv command;             // what was run
  std::string said;         // the last lines mount printed (also after a success: warnings)
  bool not_started = false;  // mount_failed: mount could not be started
  std::string other_source;  // other_device: what mount put on the directory instead
  bool left_mounted = false;  // other_device: it could not be unmounted again
  InstallResult install;    // install_failed: what the installation did
  // What ran: the mount point made, mount, the check of what got mounted, the unmount of another
  // drive.
  StepLog log;
};

// Mounts the device through the first line that names it: installs its type's tools, creates its
// directory when missing (refusing one that holds something), runs mount with that line's source
// and directory and checks that the device is what got mounted; another device that the line's
// source found instead is unmounted again. Safe on a worker thread.
MountNowResult mount_now(const std::string& device, const DeviceNames& names);

}  // namespace kelvari
