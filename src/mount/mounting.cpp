// The per-partition work of the Apply button, kept apart from the window so it can be run on a
// loop device without a display.
#include "mount/mounting.hpp"

#include <filesystem>
#include <system_error>

#include "format/installer.hpp"
#include "mount/fstab.hpp"

namespace kelvari {

bool directory_has_entries(const std::string& dir) {
  std::error_code error;
  const std::filesystem::directory_iterator entries(dir, error);
  return !error && entries != std::filesystem::directory_iterator();
}

Command mkdir_command(const std::string& target) { return Command("mkdir").arg("-p").arg(target); }

Command mount_command(const std::string& device, const std::string& target) {
  return Command("mount").arg(device).arg(target);
}

MountResult mount_with_entry(const std::string& device, const std::string& uuid,
                             const std::string& fs_type, const std::string& target) {
  if (uuid.empty()) return MountResult::no_uuid;
  install_fs_tool(fs_type);
  if (directory_has_entries(target)) return MountResult::not_empty;
  run(mkdir_command(target));
  if (run(mount_command(device, target)) != 0) return MountResult::mount_failed;
  if (!append_fstab_entry(fstab_entry(uuid, target, fs_type))) return MountResult::entry_failed;
  return MountResult::mounted;
}

}  // namespace kelvari
