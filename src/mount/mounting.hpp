// Apply's work: mounting each ticked partition at its target directory and giving it its fstab
// entry, so the system mounts it there again at every boot, with a record of what ran.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/process.hpp"
#include "core/step_log.hpp"
#include "filesystems/installer.hpp"
#include "inventory/fresh_probe.hpp"
#include "mount/mount_options.hpp"

namespace kelvari {

// True when dir exists, can be opened as a directory and holds anything besides "." and "..".
bool directory_has_entries(const std::string& dir);

// "mount -t TYPE -o defaults,noatime,nofail DEVICE TARGET": the type and options of an entry with
// the default options and no owner, so that this mount is the one the next boot makes.
Argv mount_command(const std::string& device, const std::string& fs_type, const std::string& target);

enum class MountStatus {
  mounted,         // mounted at target, entry appended to /etc/fstab
  no_uuid,         // refused: the entry names the partition by its UUID, and it has none
  options_refused, // refused before anything ran: the options cannot be written (problem says why)
  install_failed,  // the filesystem's tools could not be installed; nothing mounted or entered
  not_empty,       // refused: the target directory holds something
  changed,         // refused: the device no longer holds the filesystem the list showed
  mount_failed,    // mount returned non-zero; no entry written
  entry_failed,    // mounted, but the entry could not be appended
};

struct MountOutcome {
  MountStatus status = MountStatus::mount_failed;
  // mount_failed: the last lines of what mount said.
  std::string reason;
  // install_failed: what the installation did.
  InstallResult install;
  // changed: what the device holds now (all empty when it could not be read).
  DeviceTags found;
  // What ran for the row: the read of the device, the mount point made, mount, the entry.
  StepLog log;
  // options_refused: why.
  std::optional<OptionProblem> problem = std::nullopt;
};

// One ticked row as the drive list showed it, copied so that it outlives the row.
struct MountRequest {
  std::string device, uuid, fs_type, target;
  // The options chosen for the row in the options form; without, the defaults (default_options
  // for the user who started the program).
  std::optional<MountOptions> options = std::nullopt;
  bool system_drive = false;  // the running system lives on the drive: no nofail by default
};

// The options the row is mounted with: the chosen ones, or the defaults, owned by the desktop user
// (or the only login account) where the filesystem takes an owner. Reads the account database.
MountOptions request_options(const MountRequest& request);

// The steps for one partition, with the UUID and type the drive list showed: refuse one
// without a UUID, refuse options that cannot be written (new_entry's problem), install the
// filesystem's tools and stop when that fails, refuse a target that holds something, read the
// device itself once more and refuse it when its UUID or type is no longer the one shown
// (another stick under the same node, another image on the loop device), create the target with
// its parents (a failure is a failed mount, with the reason), mount with the options, hand an
// empty ext4 or Btrfs top folder to its owner, and append the entry once the mount has succeeded
// (a line in the system log too).
// on_install, when given, hears how the installation of the tools goes (XBPS waiting for its
// package database, say), with the package's name.
using InstallHeard = std::function<void(InstallProgress, const std::string& package)>;
MountOutcome mount_partition(const MountRequest& request, const InstallHeard& on_install = {});
// The same with the default options on a drive the system does not live on.
MountOutcome mount_partition(const std::string& device, const std::string& uuid, const std::string& fs_type,
                             const std::string& target, const InstallHeard& on_install = {});

// What Apply did: one outcome per request, in order, and every row's steps one after the other.
struct ApplyResult {
  std::vector<MountOutcome> rows;
  StepLog log;
};

// How the installation of a row's tools goes, for the Apply button while it waits.
struct ApplyProgress {
  InstallProgress progress = InstallProgress::installing;
  std::string package;
};

// mount_partition for each request in order, one outcome each; a failed row does not stop the
// others. Safe on a worker thread.
ApplyResult mount_partitions(const std::vector<MountRequest>& requests, const InstallHeard& on_install = {});

}  // namespace kelvari
