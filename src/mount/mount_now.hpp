// The two actions of a partition that /etc/fstab lists but that is not mounted: mounting it now
// through its own line, as the boot would, and removing its lines. A line is the device's when
// its first field names the device by any of its names (the node, a /dev/disk/by-* link, UUID=,
// LABEL=, PARTUUID=, PARTLABEL=), the same reading Unmount uses to drop a device's lines.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/fstab.hpp"
#include "core/process.hpp"
#include "filesystems/installer.hpp"
#include "inventory/fresh_probe.hpp"

namespace kelvari {

// The lines of the file (without their line feeds, in order) that name the device in their first
// field: the lines Remove Entry would take out, for its confirmation.
std::vector<std::string> entry_lines(const DeviceNames& names, const std::string& path = fstab_path);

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
  std::string other_source;  // other_device: what mount put on the directory instead
  bool left_mounted = false;  // other_device: it could not be unmounted again
  InstallResult install;    // install_failed: what the installation did
};

// Mounts the device through the first line that names it: installs its type's tools, creates its
// directory when missing (refusing one that holds something), runs mount with that line's source
// and directory and checks that the device is what got mounted; another device that the line's
// source found instead is unmounted again. Safe on a worker thread.
MountNowResult mount_now(const std::string& device, const DeviceNames& names);

struct RemoveEntryResult {
  bool ok = false;                 // the file was rewritten (or held no line of the device)
  std::vector<std::string> lines;  // the lines that went
};

// Removes every line that names the device (under the fstab lock, by an atomic rewrite) and
// returns them. Safe on a worker thread.
RemoveEntryResult remove_entry(const DeviceNames& names);

// Texts, made when shown: the row's buttons, the confirmation that names the lines, the results.
std::string mount_now_button_text();     // "Jetzt einhängen" / "Mount Now"
std::string remove_entry_button_text();  // "Eintrag entfernen" / "Remove Entry"
struct EntryQuestion {
  std::string heading, detail, confirm;  // confirm: the verb of the button that goes on
};
EntryQuestion remove_entry_question(const std::string& device, const std::vector<std::string>& lines);
std::string mount_now_heading(const MountNowResult& result);
std::string mount_now_detail(const std::string& device, const MountNowResult& result);
std::string remove_entry_heading(const RemoveEntryResult& result);
std::string remove_entry_detail(const std::string& device, const RemoveEntryResult& result);

}  // namespace kelvari
