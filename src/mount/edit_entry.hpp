// Changing the options of a partition's existing /etc/fstab line in place, and reading what the
// options form needs before it opens (the line, where the partition is mounted, the accounts that
// can own it, its Btrfs subvolumes). Both are jobs: they read devices and run programs, so they
// run on a worker thread and record what they ran.
//
// A save checks the options first (check_options, libmount's reading of the new line), then lets
// mount check them: a mounted filesystem is remounted with them (what a remount cannot change is
// named and waits for the next mount), an unmounted one is mounted once on a directory of its own
// and taken off again. Only then is the line rewritten (replace_fstab_line: under the lock,
// atomic, every other byte of the file kept). What mount refuses leaves the old line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/fstab.hpp"
#include "core/step_log.hpp"
#include "mount/mount_options.hpp"

namespace kelvari {

// What the options form is opened for, from a row of the drive list.
struct OptionsRequest {
  std::string device;  // the partition's node
  std::string fstype;  // as libblkid names it
  std::string uuid;
  std::string target;  // Apply: the directory the row will mount it at
  bool system_drive = false;  // the running system lives on it: no nofail
  // Edit: the first line of /etc/fstab that names the device by any of these is changed. Only the
  // node given: the other names are read from the device when the form is prepared.
  bool edit = false;
  DeviceNames names;
  // Apply: the options chosen before for this row, if any.
  std::optional<MountOptions> chosen;
  std::string fstab = fstab_path;
};

// What the form shows, read by prepare_options.
struct OptionsSubject {
  OptionsRequest request;
  std::string type;          // the type field of the line (edit) or the one Apply writes (fstab_type)
  std::string line;          // edit: the line as it stands in the file; empty when none names the device
  MountOptions options;      // what the form starts with: read from the line, or chosen, or the defaults
  std::string mount_point;   // where the partition is mounted now; empty when it is not
  std::optional<Account> desktop;  // the user who started the program
  std::vector<Account> accounts;   // the login accounts, for a choice of owner
  // ext4 and Btrfs, when mounted: the top folder's owner, and whether it holds only lost+found.
  std::optional<uid_t> top_folder_owner;
  bool top_folder_empty = false;
  std::vector<std::string> subvolumes;  // Btrfs: every subvolume's path below the top level
  bool subvolumes_read = false;         // Btrfs: the list could be read
  StepLog log;
};

// Reads the line, the mount, the accounts and (Btrfs) the subvolumes. Safe on a worker thread.
OptionsSubject prepare_options(const OptionsRequest& request);

// The subvolumes of a Btrfs filesystem: btrfs subvolume list on a read-only mount of its top level
// (subvolid=5, without replaying its log) on a directory of its own, taken off again afterwards.
// nullopt when they cannot be read (the record says why).
std::optional<std::vector<std::string>> list_subvolumes(const std::string& device, StepLog& log);
// The paths of `btrfs subvolume list` output ("ID 256 gen 9 top level 5 path home/x").
std::vector<std::string> subvolume_paths(const std::string& listing);

struct EditRequest {
  std::string device;  // the partition the line is for
  std::string fstype;  // as libblkid names it
  std::string line;    // the line as it stood when the form was filled (without its line feed)
  MountOptions options;  // what the form says now
  std::string fstab = fstab_path;
};

enum class EditStatus {
  saved,          // the line holds the new options
  unchanged,      // the options are those of the line already: nothing was run or written
  refused,        // the options were refused before anything ran (problem says why)
  mount_refused,  // mount refused them (said tells why); the old line stays
  line_gone,      // the line is no longer in the file (changed meanwhile); nothing written
  write_failed,   // the file could not be rewritten; the old line stays
};

struct EditResult {
  EditStatus status = EditStatus::write_failed;
  std::string device;
  std::string old_line, new_line;
  std::optional<OptionProblem> problem;
  std::string mount_point;   // where it was mounted; empty when it was not
  bool remounted = false;    // a remount put the new options in force
  bool tried_mount = false;  // not mounted: mount took the options on a directory of its own
  bool mounted_elsewhere = false;  // mounted, but not at the line's directory: mount did not check them
  bool restored = false;     // the file could not be rewritten and the old options were put back
  std::vector<std::string> later;  // options that take effect at the next mount
  std::string said;          // what mount said (also warnings after a success)
  std::optional<TopFolder> top_folder;  // ext4, Btrfs: the owner was to get the top folder
  Account owner;             // who was to get it
  StepLog log;
};

// Checks the options, lets mount check them (remount, or a mount of its own), rewrites the line
// and writes one system log line for the change of /etc/fstab. Safe on a worker thread.
EditResult edit_entry(const EditRequest& request);

}  // namespace kelvari
