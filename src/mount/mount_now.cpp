// Mount Now goes through mount's own reading of /etc/fstab, so the device is mounted with exactly
// the source, type and options its line gives, as the next boot will mount it; a line that would
// not work at boot shows up now. mount is given the line's source and directory together: with
// the directory alone it takes the first line for that directory, which may be another drive's.
#include "mount/mount_now.hpp"

#include <filesystem>
#include <optional>
#include <sstream>
#include <system_error>

#include "core/mounts.hpp"
#include "mount/mount_now_texts.hpp"
#include "mount/mount_steps.hpp"
#include "mount/mount_steps_texts.hpp"
#include "mount/mounting.hpp"
#include "mount/remove_entry.hpp"

namespace kelvari {

namespace {


}  // namespace

// With both given, mount would not read /etc/fstab at all; --options-source-force makes it take
// type and options from the line whose source and directory are these two, and refuse when
// there is none.
Argv mount_now_command(const std::string& source, const std::string& target) {
  return {"mount", "--options-source-force", source, target};
}

MountNowResult mount_now(const std::string& device, const DeviceNames& names) {
  MountNowResult result;
  StepLog& log = result.log;
  if (is_mounted(device)) {
    result.status = MountNowStatus::already_mounted;
    result.mount_point = find_mount_point(device);
    return result;
  }
  const std::vector<std::string> lines = entry_lines(names);
  if (lines.empty()) {
    result.status = MountNowStatus::no_entry;
    return result;
  }
  result.line = lines.front();
  const std::vector<std::string> fields = fstab_fields(result.line);
  result.target = fields.size() > 1 ? unescape_fstab_field(fields[1]) : std::string();
  const std::string type = fields.size() > 2 ? fields[2] : std::string();
  if (type == "swap" || result.target.empty() || result.target.front() != '/') {
    result.status = MountNowStatus::not_mountable;
    return result;
  }
  result.install = install_fs_tool(type);
  log.append(result.install.log);
  if (!result.install.ok()) {
    result.status = MountNowStatus::install_failed;
    return result;
  }
  log.begin(target_check_step(result.target));
  const bool occupied = directory_has_entries(result.target);
  log.finish(!occupied, target_check_meaning(occupied));
  if (occupied) {
    result.status = MountNowStatus::not_empty;
    return result;
  }
  result.said = make_mount_point(result.target, log);
  if (!result.said.empty()) {
    result.status = MountNowStatus::mount_failed;
    return result;
  }
  std::error_code unresolved;
  const std::string real_target = std::filesystem::canonical(result.target, unresolved).string();
  const auto before = MountTable().top_mount_at(real_target);
  result.command = mount_now_command(unescape_fstab_field(fields[0]), result.target);
  const RunResult mount = run_step(result.command, mount_step(device, result.target), log);
  result.said = last_lines(mount.out + "\n" + mount.err);
  if (!mount.ok()) {
    result.status = MountNowStatus::mount_failed;
    result.not_started = !mount.started();
    return result;
  }
  // A LABEL= line may have found another drive with the same label: that drive was not the
  // user's choice, so what mount just put on the directory is taken off again.
  log.begin(mounted_check_step(device, result.target));
  const bool ours = is_mounted(device);
  std::optional<MountTable::Mount> after;
  if (!ours) after = MountTable().top_mount_at(real_target);
  const bool another = after && (!before || after->id != before->id);
  if (another) result.other_source = after->source;
  log.finish(ours, mounted_check_meaning(device, ours, result.other_source));
  if (ours) {
    result.status = MountNowStatus::mounted;
    return result;
  }
  result.status = MountNowStatus::other_device;
  if (another) {
    const RunResult undo = run_step({"umount", real_target}, undo_step(result.other_source, real_target), log);
    result.left_mounted = !undo.ok();
    if (result.left_mounted) result.said = last_lines(undo.out + "\n" + undo.err);
  }
  return result;
}

}  // namespace kelvari
