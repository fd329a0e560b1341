// The jobs of the options form: what it shows, read off the interface thread, and the save of an
// existing line, which lets mount judge the options before the file changes.
#include "mount/edit_entry.hpp"

#include <libmount/libmount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>

#include "core/lines.hpp"
#include "core/mounts.hpp"
#include "mount/remove_entry.hpp"
#include "core/process.hpp"
#include "inventory/destructive_log.hpp"
#include "inventory/fresh_probe.hpp"
#include "mount/mount_options_texts.hpp"

namespace kelvari {

namespace {

namespace fs = std::filesystem;

// A new empty directory of the program's own for a mount that is taken off again at once.
std::string private_mount_dir(const char* what) {
  for (const std::string base : {"/run", "/tmp"}) {
    std::string pattern = base + "/kelvari-" + what + "-XXXXXX";
    if (::mkdtemp(pattern.data())) return pattern;
  }
  return {};
}

RunResult logged_run(const Argv& argv, StepLog& log, Text step) {
  RunOptions options;
  options.err = Output::capture;
  options.log = &log;
  options.step = std::move(step);
  return run_program(argv, options);
}

std::string said_by(const RunResult& run) { return last_lines(run.out + "\n" + run.err, 5); }

std::optional<Account> known_account(uid_t uid, const std::vector<Account>& accounts) {
  for (const auto& account : accounts)
    if (account.uid == uid) return account;
  return std::nullopt;
}

// The directory the line names, escapes decoded, with its symbolic links followed as the kernel
// shows the mount.
std::string line_target(const std::vector<std::string>& fields) {
  if (fields.size() < 2) return {};
  const std::string target = unescape_fstab_field(fields[1]);
  std::error_code failed;
  const fs::path real = fs::canonical(target, failed);
  return failed ? target : real.string();
}

// The kernel's type of the top mount at dir ("fuseblk" for ntfs-3g and exfat-fuse, whatever the
// line says); empty when nothing is mounted there.
std::string mounted_type(const std::string& dir) {
  const std::unique_ptr<libmnt_table, decltype(&mnt_unref_table)> table(mnt_new_table_from_file(mountinfo_path),
                                                                          &mnt_unref_table);
  if (!table) return {};
  libmnt_fs* fs = mnt_table_find_target(table.get(), dir.c_str(), MNT_ITER_BACKWARD);
  const char* type = fs ? mnt_fs_get_fstype(fs) : nullptr;
  return type ? type : "";
}

bool same_device(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code ignored;
  return fs::equivalent(a, b, ignored);
}

}  // namespace

std::vector<std::string> subvolume_paths(const std::string& listing) {
  std::vector<std::string> paths;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find(" path ");
    if (line.rfind("ID ", 0) != 0 || at == std::string::npos) continue;
    std::string path = line.substr(at + 6);
    if (path.rfind("<FS_TREE>/", 0) == 0) path.erase(0, 10);
    if (!path.empty()) paths.push_back(path);
  }
  return paths;
}

std::optional<std::vector<std::string>> list_subvolumes(const std::string& device, StepLog& log) {
  const std::string dir = private_mount_dir("subvolumes");
  if (dir.empty()) return std::nullopt;
  // The top level, read-only: the list names every subvolume from there, and a read-only mount
  // beside a mount that writes changes nothing. Btrfs replays its tree log even on a read-only
  // mount unless told not to.
  const RunResult mounted = logged_run({"mount", "-t", "btrfs", "-o", "ro,rescue=nologreplay,subvolid=5", device, dir}, log,
                                       subvolume_mount_step());
  std::optional<std::vector<std::string>> paths;
  if (mounted.ok()) {
    const RunResult listed = logged_run({"btrfs", "subvolume", "list", dir}, log, subvolume_list_step());
    if (listed.ok()) paths = subvolume_paths(listed.out);
    logged_run({"umount", dir}, log, subvolume_umount_step());
  }
  ::rmdir(dir.c_str());
  return paths;
}

OptionsSubject prepare_options(const OptionsRequest& request) {
  OptionsSubject subject;
  subject.request = request;
  subject.desktop = desktop_user();
  subject.accounts = login_accounts();
  const std::optional<Account> owner = default_owner(subject.desktop, subject.accounts);
  if (request.edit) {
    // A row knows the device's node; its other names (the line may use any) are read from it here,
    // off the interface thread.
    DeviceNames& names = subject.request.names;
    if (names.uuid.empty() && names.label.empty() && names.partuuid.empty() && names.partlabel.empty())
      names = read_device_names(request.device);
    const std::vector<std::string> lines = entry_lines(names, request.fstab);
    if (!lines.empty()) subject.line = lines.front();
    const std::vector<std::string> fields = fstab_fields(subject.line);
    subject.type = fields.size() > 2 ? fields[2] : fstab_type(request.fstype);
    subject.options = parse_options(fields.size() > 3 ? fields[3] : "defaults", options_type(subject.type, request.fstype));
    if (subject.options.owned) {
      const auto known = known_account(subject.options.owner.uid, subject.accounts);
      if (known) subject.options.owner.name = known->name;
      else if (const auto other = desktop_user_from(std::to_string(subject.options.owner.uid).c_str(), nullptr))
        subject.options.owner.name = other->name;
    } else if (owner) {
      subject.options.owner = *owner;
    }
  } else {
    subject.type = fstab_type(request.fstype);
    subject.options = request.chosen ? *request.chosen : default_options(request.fstype, owner, request.system_drive);
    if (!subject.options.owned && owner) subject.options.owner = *owner;
  }
  subject.mount_point = find_mount_point(request.device);
  if (owner_way(request.fstype) == OwnerWay::top_folder && !subject.mount_point.empty()) {
    struct stat info {};
    if (::stat(subject.mount_point.c_str(), &info) == 0) subject.top_folder_owner = info.st_uid;
    subject.top_folder_empty = top_folder_empty(subject.mount_point);
    // Already given: the form shows it so, and a save leaves it.
    if (request.edit && subject.top_folder_owner && *subject.top_folder_owner != 0) {
      if (const auto holder = known_account(*subject.top_folder_owner, subject.accounts)) {
        subject.options.owned = true;
        subject.options.owner = *holder;
      }
    }
  }
  if (filesystem_family(request.fstype) == "btrfs") {
    if (const auto paths = list_subvolumes(request.device, subject.log)) {
      subject.subvolumes = *paths;
      subject.subvolumes_read = true;
    }
  }
  return subject;
}

EditResult edit_entry(const EditRequest& request) {
  EditResult result;
  result.device = request.device;
  result.old_line = request.line;
  result.owner = request.options.owner;
  const std::vector<std::string> fields = fstab_fields(request.line);
  if (fields.size() < 3) {
    result.status = EditStatus::line_gone;
    return result;
  }
  // The line's type for mount, the filesystem's for what its options mean.
  const std::string line_type = fields[2];
  const std::string type = options_type(line_type, request.fstype);
  const std::string old_field = fields.size() > 3 ? fields[3] : "defaults";
  if (const auto problem = check_options(request.options, type)) {
    result.status = EditStatus::refused;
    result.problem = problem;
    return result;
  }
  // Options the form shows as they were keep the field as it was written, byte for byte.
  std::string new_field = options_field(request.options, type);
  if (new_field == options_field(parse_options(old_field, type), type)) new_field = old_field;
  const std::string new_line = fields.size() > 3 || new_field != old_field
                                   ? with_options_field(request.line, new_field).value_or(request.line)
                                   : request.line;
  result.new_line = new_line;
  if (new_line != request.line && !libmount_reads_back(new_line, new_field)) {
    result.status = EditStatus::refused;
    result.problem = OptionProblem{OptionFault::libmount, unescape_fstab_field(new_field)};
    return result;
  }

  // A line changed meanwhile is not worth a mount: the rewrite would find it gone (and looks again
  // under the lock).
  bool still_there = false;
  for_each_line(request.fstab, [&](const std::string& line) {
    still_there = line == request.line;
    return !still_there;
  });
  if (!still_there) {
    result.status = EditStatus::line_gone;
    return result;
  }

  // Where the partition is mounted: at the line's directory, elsewhere, or not at all.
  const std::string target = line_target(fields);
  const MountTable table;
  const auto top = table.top_mount_at(target);
  const bool mounted_here = top && same_device(top->source, request.device);
  result.mount_point = mounted_here ? target : table.mount_point(request.device);
  result.mounted_elsewhere = !mounted_here && !result.mount_point.empty();

  const bool wants_top_folder = owner_way(type) == OwnerWay::top_folder && request.options.owned &&
                                request.options.owner.uid != 0 && !result.mount_point.empty();
  bool top_folder_due = false;
  if (wants_top_folder) {
    struct stat info {};
    top_folder_due = ::stat(result.mount_point.c_str(), &info) != 0 || info.st_uid != request.options.owner.uid;
  }
  if (new_line == request.line) {
    result.status = EditStatus::unchanged;
    if (top_folder_due) result.top_folder = give_top_folder(result.mount_point, request.options.owner, result.log);
    return result;
  }

  RemountPlan plan;
  std::string remount_type = type;
  if (mounted_here) {
    // A line of type ntfs or auto may have been mounted through a FUSE helper: the kernel knows.
    const std::string mounted = mounted_type(target);
    remount_type = is_fuse_type(mounted) ? mounted : type;
    plan = plan_remount(old_field, new_field, remount_type);
    result.later = plan.later;
    if (!plan.options.empty()) {
      const RunResult remount = logged_run(remount_command(target, plan.options), result.log, remount_step());
      result.said = said_by(remount);
      if (!remount.ok()) {
        result.status = EditStatus::mount_refused;
        return result;
      }
      result.remounted = true;
    }
  } else if (!result.mounted_elsewhere) {
    // Not mounted: mount takes the options once, where nobody sees it, as the next boot would.
    const std::string dir = private_mount_dir("options");
    if (!dir.empty()) {
      const RunResult trial =
          logged_run(mount_with_options_command(request.device, line_type, new_field, dir), result.log, trial_mount_step());
      result.said = said_by(trial);
      result.tried_mount = true;
      if (trial.ok()) logged_run({"umount", dir}, result.log, trial_umount_step());
      ::rmdir(dir.c_str());
      if (!trial.ok()) {
        result.status = EditStatus::mount_refused;
        return result;
      }
    }
  }

  result.log.begin(rewrite_step());
  const LineEdit edit = replace_fstab_line(request.line, new_line, request.fstab);
  result.status = edit == LineEdit::done ? EditStatus::saved
                  : edit == LineEdit::not_found ? EditStatus::line_gone
                                                : EditStatus::write_failed;
  result.log.finish(edit == LineEdit::done, rewrite_meaning(edit));
  log_destructive_step(request.device, "options of its /etc/fstab line changed from '" + request.line + "' to '" +
                                           new_line + "'",
                       edit == LineEdit::done, edit == LineEdit::not_found ? "the line is no longer in the file"
                                                                            : "the file could not be rewritten");
  if (edit != LineEdit::done) {
    // The filesystem must not go on with options that no line gives it.
    if (result.remounted) {
      const RemountPlan back = plan_remount(new_field, old_field, remount_type);
      const RunResult undo = logged_run(remount_command(target, back.options), result.log, remount_back_step());
      result.restored = undo.ok();
    }
    return result;
  }
  if (top_folder_due) result.top_folder = give_top_folder(result.mount_point, request.options.owner, result.log);
  return result;
}

}  // namespace kelvari
