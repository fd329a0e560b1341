// The per-partition work of the Apply button, kept apart from the window so it can be run on a
// loop device without a display.
#include "mount/mounting.hpp"

#include <filesystem>
#include <system_error>

#include "core/process.hpp"
#include "filesystems/filesystems.hpp"
#include "filesystems/installer.hpp"
#include "core/fstab.hpp"

namespace kelvari {

bool directory_has_entries(const std::string& dir) {
  std::error_code error;
  const std::filesystem::directory_iterator entries(dir, error);
  return !error && entries != std::filesystem::directory_iterator();
}

Argv mount_command(const std::string& device, const std::string& fs_type, const std::string& target) {
  return {"mount", "-t", fs_type, "-o", entry_options, device, target};
}

MountOutcome mount_partition(const std::string& device, const std::string& uuid, const std::string& fs_type,
                             const std::string& target, const InstallHeard& on_install) {
  MountOutcome outcome;
  if (uuid.empty()) {
    outcome.status = MountStatus::no_uuid;
    return outcome;
  }
  const Filesystem* filesystem = find_filesystem(fs_type);
  outcome.install = install_fs_tool(fs_type, [&](InstallProgress progress) {
    if (on_install && filesystem) on_install(progress, std::string(filesystem->package));
  });
  if (!outcome.install.ok()) {
    outcome.status = MountStatus::install_failed;
    return outcome;
  }
  if (directory_has_entries(target)) {
    outcome.status = MountStatus::not_empty;
    return outcome;
  }
  // The list may be minutes old, and the installation above may have taken a while.
  const auto now = probe_fresh(device);
  if (!now || now->uuid != uuid || now->type != fs_type) {
    outcome.status = MountStatus::changed;
    if (now) outcome.found = *now;
    return outcome;
  }
  std::error_code made;
  std::filesystem::create_directories(target, made);
  if (made) {
    outcome.status = MountStatus::mount_failed;
    outcome.reason = target + ": " + made.message();
    return outcome;
  }
  const RunResult mount = run_program(mount_command(device, fs_type, target));
  if (!mount.ok()) {
    outcome.status = MountStatus::mount_failed;
    outcome.reason = last_lines(mount.err);
    return outcome;
  }
  outcome.status = append_fstab_entry(fstab_entry(uuid, target, fs_type)) ? MountStatus::mounted
                                                                           : MountStatus::entry_failed;
  return outcome;
}

std::vector<MountOutcome> mount_partitions(const std::vector<MountRequest>& requests, const InstallHeard& on_install) {
  std::vector<MountOutcome> outcomes;
  outcomes.reserve(requests.size());
  for (const MountRequest& r : requests) outcomes.push_back(mount_partition(r.device, r.uuid, r.fs_type, r.target, on_install));
  return outcomes;
}

}  // namespace kelvari
