// Unmounting. What fstab may call the device is gathered before the unmount: afterwards
// /proc/mounts no longer gives its mount point, through which the entries Kelvari writes are
// found when the device's own names have changed since.
#include "mount/unmount.hpp"

#include "core/fstab.hpp"
#include "core/mounts.hpp"
#include "core/process.hpp"
#include "inventory/fresh_probe.hpp"
#include "mount/mount_steps.hpp"
#include "mount/unmount_texts.hpp"

namespace kelvari {

Argv umount_command(const std::string& device, bool force) {
  if (force) return {"umount", "-f", device};
  return {"umount", device};
}

UnmountOutcome unmount_device(const std::string& device, bool remove_from_fstab) {
  UnmountOutcome outcome;
  const DeviceNames names = remove_from_fstab ? read_device_names(device) : DeviceNames{};
  const std::string mount_point = find_mount_point(device);
  const RunResult plain = run_step(umount_command(device, false), umount_step(device, false), outcome.log);
  if (!plain.ok()) {
    const RunResult forced = run_step(umount_command(device, true), umount_step(device, true), outcome.log);
    if (!forced.ok()) {
      outcome.reason = last_lines(forced.err.empty() ? plain.err : forced.err);
      return outcome;
    }
  }
  outcome.unmounted = true;
  if (remove_from_fstab) {
    const auto removed = remove_device_lines(names, mount_point, outcome.log);
    outcome.fstab_updated = removed.has_value();
    outcome.removed_lines = removed ? static_cast<int>(removed->size()) : 0;
  }
  return outcome;
}

}  // namespace kelvari
