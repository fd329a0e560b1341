// Unmounting: the mount point is read before the unmount (afterwards /proc/mounts no longer
// lists it), because the entries Kelvari writes name the partition by UUID and are found
// through their mount point.
#include "mount/unmount.hpp"

#include "core/mounts.hpp"
#include "mount/fstab.hpp"

namespace kelvari {

Command umount_command(const std::string& device, bool force) {
  Command command("umount");
  if (force) command.arg("-f");
  command.arg(device).join_stderr();
  return command;
}

bool unmount_partition(const std::string& device, bool remove_from_fstab, bool& fstab_updated) {
  fstab_updated = true;
  const std::string mount_point = find_mount_point(device);
  if (run(umount_command(device, false)) != 0 && run(umount_command(device, true)) != 0) return false;
  if (remove_from_fstab) fstab_updated = remove_fstab_lines(device, mount_point);
  return true;
}

bool unmount_partition(const std::string& device, bool remove_from_fstab) {
  bool fstab_updated = true;
  return unmount_partition(device, remove_from_fstab, fstab_updated);
}

}  // namespace kelvari
