// The checker runs with its output read line by line: the window shows each line as it comes,
// and the last few lines are what the result quotes. Both streams are read, since the checkers
// write their findings to either.
#include "check/check.hpp"

#include <deque>

#include "core/mounts.hpp"
#include "inventory/fresh_probe.hpp"
#include "inventory/system_disks.hpp"

namespace kelvari {

namespace {

constexpr std::size_t kept_lines = 6;

ExitReading read_fsck_bits(CheckMode mode, int status) {
  ExitReading reading;
  if (status == 0) {
    reading.meanings.push_back(ExitMeaning::no_errors);
    return reading;
  }
  if (status & 1) reading.meanings.push_back(ExitMeaning::errors_corrected);
  if (status & 2) reading.meanings.push_back(ExitMeaning::reboot_needed);
  if (status & 4) reading.meanings.push_back(ExitMeaning::errors_left);
  if (status & 8) reading.meanings.push_back(ExitMeaning::operational_error);
  if (status & 16) reading.meanings.push_back(ExitMeaning::usage_error);
  if (status & 32) reading.meanings.push_back(ExitMeaning::cancelled);
  if (status & 128) reading.meanings.push_back(ExitMeaning::library_error);
  if (status & 64 || status > 255) reading.meanings.push_back(ExitMeaning::unknown_status);
  reading.failed = (status & (8 | 16 | 32 | 64 | 128)) != 0 || status > 255;
  reading.left = (status & 4) != 0;
  // A check writes nothing: whatever it would have corrected is still there.
  if (mode == CheckMode::check) {
    reading.found = (status & (1 | 2 | 4)) != 0;
    reading.left = reading.found;
  } else {
    reading.corrected = (status & (1 | 2)) != 0;
    reading.found = reading.corrected || reading.left;
  }
  return reading;
}

ExitReading read_fat(CheckMode mode, int status) {
  ExitReading reading;
  switch (status) {
    case 0:
      reading.meanings.push_back(ExitMeaning::no_errors);
      break;
    case 1:
      reading.meanings.push_back(ExitMeaning::fat_errors);
      reading.found = true;
      // With -a it also means the filesystem was changed; whether that fixed everything only
      // a check after it can tell.
      reading.left = mode == CheckMode::check;
      reading.corrected = mode == CheckMode::repair;
      break;
    case 2:
      reading.meanings.push_back(ExitMeaning::usage_error);
      reading.failed = true;
      break;
    default:
      reading.meanings.push_back(ExitMeaning::unknown_status);
      reading.failed = true;
  }
  return reading;
}

ExitReading read_ntfsfix(CheckMode mode, int status) {
  ExitReading reading;
  switch (status) {
    case 0:
      reading.meanings.push_back(ExitMeaning::ntfsfix_done);
      break;
    case 1:
      reading.meanings.push_back(ExitMeaning::ntfsfix_failed);
      // ntfsfix -n fails where it would have to correct something.
      if (mode == CheckMode::check) {
        reading.found = true;
        reading.left = true;
      } else {
        reading.failed = true;
      }
      break;
    default:
      reading.meanings.push_back(ExitMeaning::unknown_status);
      reading.failed = true;
  }
  return reading;
}

ExitReading read_btrfs(CheckMode, int status) {
  ExitReading reading;
  switch (status) {
    case 0:
      reading.meanings.push_back(ExitMeaning::no_errors);
      break;
    case 1:
      reading.meanings.push_back(ExitMeaning::btrfs_errors);
      reading.found = true;
      reading.left = true;
      break;
    default:
      reading.meanings.push_back(ExitMeaning::unknown_status);
      reading.failed = true;
  }
  return reading;
}

// A checker run with its lines passed on as they come and the last ones kept.
CheckRun run_checker(const Filesystem& filesystem, const std::vector<std::string_view>& command, CheckMode mode,
                     const std::string& device, const std::function<void(const std::string&)>& on_line,
                     std::stop_token stop) {
  CheckRun run;
  run.command = checker_command(command, device);
  std::deque<std::string> tail;
  RunOptions options;
  options.out = Output::capture;
  options.err = Output::capture;
  options.stop = std::move(stop);
  options.on_line = [&](Stream, std::string_view line) {
    std::string text(line);
    if (on_line) on_line(text);
    if (text.find_first_not_of(" \t") == std::string::npos) return;
    tail.push_back(std::move(text));
    if (tail.size() > kept_lines) tail.pop_front();
  };
  const RunResult result = run_program(run.command, options);
  run.status = result.status;
  for (const auto& line : tail) {
    if (!run.last_lines.empty()) run.last_lines += '\n';
    run.last_lines += line;
  }
  if (result.started()) run.reading = read_exit_status(filesystem.checker_status, mode, result.status);
  return run;
}

// Sets the problem and returns true when the run gave no verdict.
bool take_failure(CheckResult& result, const CheckRun& run, bool stopped) {
  if (stopped) {
    result.problem = CheckProblem::stopped;
    return true;
  }
  if (run.status < 0) {
    result.problem = CheckProblem::not_started;
    return true;
  }
  if (run.reading.failed) {
    result.problem = CheckProblem::tool_failed;
    return true;
  }
  return false;
}

}  // namespace

ExitReading read_exit_status(CheckerStatus kind, CheckMode mode, int status) {
  switch (kind) {
    case CheckerStatus::fsck_bits:
      return read_fsck_bits(mode, status);
    case CheckerStatus::fat:
      return read_fat(mode, status);
    case CheckerStatus::ntfsfix:
      return read_ntfsfix(mode, status);
    case CheckerStatus::btrfs:
      return read_btrfs(mode, status);
  }
  return {};
}

const Filesystem* checker_for(const std::string& fstype) {
  const Filesystem* filesystem = find_filesystem(fstype == "ext2" || fstype == "ext3" ? "ext4" : fstype);
  return filesystem && !filesystem->check.empty() ? filesystem : nullptr;
}

Argv checker_command(const std::vector<std::string_view>& command, const std::string& device) {
  Argv argv(command.begin(), command.end());
  argv.push_back(device);
  return argv;
}

CheckResult check_filesystem(const std::string& device, const std::string& fstype, CheckMode mode,
                             const std::function<void(const std::string&)>& on_line, std::stop_token stop) {
  CheckResult result;
  result.device = device;
  result.fstype = fstype;
  result.mode = mode;
  const Filesystem* filesystem = checker_for(fstype);
  if (!filesystem) {
    result.problem = CheckProblem::unknown_type;
    return result;
  }
  if (mode == CheckMode::repair && filesystem->repair.empty()) {
    result.problem = CheckProblem::repair_not_offered;
    return result;
  }
  if (read_system_disks().on_system_disk(device)) {
    result.problem = CheckProblem::system_disk;
    return result;
  }
  if (is_mounted(device)) {
    result.problem = CheckProblem::mounted;
    result.mount_point = find_mount_point(device);
    return result;
  }
  // The list may be old: another stick under the same node must not be repaired as this one.
  const auto tags = probe_fresh(device);
  const std::string now = tags ? tags->type : std::string();
  if (now != fstype) {
    result.problem = CheckProblem::changed;
    result.found_type = now;
    return result;
  }
  result.install = install_fs_tool(std::string(filesystem->id));
  if (!result.install.ok()) {
    result.problem = CheckProblem::install_failed;
    return result;
  }

  // Room for every run up front: the references handed out below stay valid.
  result.runs.reserve(3);
  auto run = [&](const std::vector<std::string_view>& command, CheckMode run_mode) -> const CheckRun& {
    result.runs.push_back(run_checker(*filesystem, command, run_mode, device, on_line, stop));
    return result.runs.back();
  };
  auto failed = [&](const CheckRun& done) { return take_failure(result, done, stop.stop_requested()); };

  if (mode == CheckMode::check) {
    const CheckRun& checked = run(filesystem->check, CheckMode::check);
    if (failed(checked)) return result;
    result.verdict = checked.reading.found ? CheckVerdict::errors_found : CheckVerdict::clean;
    return result;
  }

  if (!filesystem->repair_status_tells) {
    // Only a check tells whether there is anything to repair, and whether the repair did it.
    const CheckRun& before = run(filesystem->check, CheckMode::check);
    if (failed(before)) return result;
    if (!before.reading.found) {
      result.verdict = CheckVerdict::clean;
      return result;
    }
    // A repair that gives up (ntfsfix says 1) still leaves the check after it to tell what
    // is left.
    const CheckRun& repaired = run(filesystem->repair, CheckMode::repair);
    if (stop.stop_requested() || repaired.status < 0) {
      failed(repaired);
      return result;
    }
    const CheckRun& after = run(filesystem->check, CheckMode::check);
    if (failed(after)) return result;
    result.verdict = after.reading.found ? CheckVerdict::not_repaired : CheckVerdict::errors_repaired;
    return result;
  }

  const CheckRun* repaired = &run(filesystem->repair, CheckMode::repair);
  // e2fsck -p stops with "errors left" at what it will not fix without being told to.
  // The errors it left were found, so whatever the harder repair leaves is all that is not
  // repaired.
  if (!stop.stop_requested() && repaired->status >= 0 && repaired->reading.left && !repaired->reading.failed &&
      !filesystem->repair_harder.empty()) {
    repaired = &run(filesystem->repair_harder, CheckMode::repair);
    if (failed(*repaired)) return result;
    result.verdict = repaired->reading.left ? CheckVerdict::not_repaired : CheckVerdict::errors_repaired;
    return result;
  }
  if (failed(*repaired)) return result;
  result.verdict = repaired->reading.left        ? CheckVerdict::not_repaired
                   : repaired->reading.corrected ? CheckVerdict::errors_repaired
                                                 : CheckVerdict::clean;
  return result;
}

CheckOffer check_offer(const std::string& fstype, bool mounted, bool on_system_disk) {
  CheckOffer offer;
  const Filesystem* filesystem = checker_for(fstype);
  if (!filesystem || on_system_disk) return offer;
  offer.check_visible = true;
  offer.check_sensitive = !mounted;
  offer.repair_visible = true;
  offer.repair_sensitive = !mounted && !filesystem->repair.empty();
  return offer;
}

}  // namespace kelvari
