// The per-partition work of the Apply button, kept apart from the window so it can be run on a
// loop device without a display.
#include "mount/mounting.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include "format/installer.hpp"
#include "mount/fstab.hpp"

namespace kelvari {

bool directory_has_entries(const std::string& dir) {
  struct stat info {};
  if (stat(dir.c_str(), &info) != 0) return false;
  DIR* handle = opendir(dir.c_str());
  if (!handle) return false;
  // "." and ".." are always there: a third entry is a real one.
  int entries = 0;
  while (entries < 3 && readdir(handle)) ++entries;
  closedir(handle);
  return entries == 3;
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
