// The per-partition work of the Apply button, kept apart from the window so it can be run on a
// loop device without a display.
#include "mount/mounting.hpp"

#include <filesystem>
#include <system_error>

#include "core/fstab.hpp"
#include "core/process.hpp"
#include "filesystems/filesystems.hpp"
#include "filesystems/installer.hpp"
#include "mount/mount_steps.hpp"
#include "mount/mount_steps_texts.hpp"
#include "mount/mounting_texts.hpp"

namespace kelvari {

bool directory_has_entries(const std::string& dir) {
  std::error_code error;
  const std::filesystem::directory_iterator entries(dir, error);
  return !error && entries != std::filesystem::directory_iterator();
}

Argv mount_command(const std::string& device, const std::string& fs_type, const std::string& target) {
  return {"mount", "-t", fs_type, "-o", entry_options, device, target};
}

MountOptions request_options(const MountRequest& request) {
  if (request.options) return *request.options;
  return default_options(request.fs_type, default_owner(desktop_user(), login_accounts()), request.system_drive);
}

MountOutcome mount_partition(const std::string& device, const std::string& uuid, const std::string& fs_type,
                             const std::string& target, const InstallHeard& on_install) {
  return mount_partition(MountRequest{device, uuid, fs_type, target, std::nullopt, false}, on_install);
}

MountOutcome mount_partition(const MountRequest& request, const InstallHeard& on_install) {
  const std::string& device = request.device;
  const std::string& uuid = request.uuid;
  const std::string& fs_type = request.fs_type;
  const std::string& target = request.target;
  MountOutcome outcome;
  StepLog& log = outcome.log;
  if (uuid.empty()) {
    outcome.status = MountStatus::no_uuid;
    return outcome;
  }
  // What is mounted and written, and whether it may be, is known before anything is installed.
  const MountOptions options = request_options(request);
  const NewEntry entry = new_entry(device, uuid, fs_type, target, options);
  if (entry.problem) {
    outcome.status = MountStatus::options_refused;
    outcome.problem = entry.problem;
    return outcome;
  }
  const Filesystem* filesystem = find_filesystem(fs_type);
  outcome.install = install_fs_tool(fs_type, [&](InstallProgress progress) {
    if (on_install && filesystem) on_install(progress, std::string(filesystem->package));
  });
  log.append(outcome.install.log);
  if (!outcome.install.ok()) {
    outcome.status = MountStatus::install_failed;
    return outcome;
  }
  log.begin(target_check_step(target));
  const bool occupied = directory_has_entries(target);
  log.finish(!occupied, target_check_meaning(occupied));
  if (occupied) {
    outcome.status = MountStatus::not_empty;
    return outcome;
  }
  // The list may be minutes old, and the installation above may have taken a while.
  log.begin(reread_step(device));
  const auto now = probe_fresh(device);
  const bool as_listed = now && now->uuid == uuid && now->type == fs_type;
  if (now) outcome.found = *now;
  log.finish(as_listed, reread_meaning(fs_type, uuid, now));
  if (!as_listed) {
    outcome.status = MountStatus::changed;
    return outcome;
  }
  outcome.reason = make_mount_point(target, log);
  if (!outcome.reason.empty()) {
    outcome.status = MountStatus::mount_failed;
    return outcome;
  }
  const RunResult mount = run_step(entry.mount, mount_step(device, target), log);
  if (!mount.ok()) {
    outcome.status = MountStatus::mount_failed;
    outcome.reason = last_lines(mount.err);
    return outcome;
  }
  // A new ext4 or Btrfs filesystem's top folder is root's: without it the user could not write.
  // A folder that holds something keeps its owner; either way the entry follows.
  if (entry.give_top_folder) give_top_folder(target, options.owner, log);
  outcome.status = add_fstab_entry(device, entry.line, log) ? MountStatus::mounted : MountStatus::entry_failed;
  return outcome;
}

ApplyResult mount_partitions(const std::vector<MountRequest>& requests, const InstallHeard& on_install) {
  ApplyResult result;
  result.rows.reserve(requests.size());
  for (const MountRequest& r : requests) {
    result.rows.push_back(mount_partition(r, on_install));
    result.log.append(result.rows.back().log);
  }
  return result;
}

}  // namespace kelvari
