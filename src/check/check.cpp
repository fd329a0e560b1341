// The checker runs with its output read line by line: the window shows each line as it comes,
// the record keeps the last lines of each run, and the last few are what the result quotes.
// Both streams are read, since the checkers write their findings to either.
#include "check/check.hpp"

#include <algorithm>

#include "check/check_texts.hpp"
#include "core/mounts.hpp"
#include "core/texts.hpp"
#include "inventory/destructive_log.hpp"
#include "inventory/fresh_probe.hpp"
#include "inventory/system_disks.hpp"

namespace kelvari {

namespace {

// How many of a run's last lines the result quotes.
constexpr std::size_t quoted_lines = 6;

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

std::string meanings_text(const std::vector<ExitMeaning>& meanings) {
  std::string text;
  for (const ExitMeaning meaning : meanings) {
    if (!text.empty()) text += "; ";
    text += exit_meaning_text(meaning);
  }
  return text;
}

// A checker run, recorded in the log with its status read by the tool's own table, with its
// lines reported as they come and the last ones kept for the result.
CheckRun run_checker(const Filesystem& filesystem, const std::vector<std::string_view>& command, CheckMode mode,
                     const std::string& device, CheckProgress& progress,
                     const std::function<void(const CheckProgress&)>& on_progress, std::stop_token stop,
                     StepLog& log) {
  CheckRun run;
  run.mode = mode;
  run.command = checker_command(command, device);
  Text title = [mode] {
    return mode == CheckMode::check ? tr("Dateisystem prüfen, ohne etwas zu ändern", "Check the filesystem, changing nothing")
                                    : tr("Dateisystem reparieren", "Repair the filesystem");
  };
  if (run.command.empty()) {
    // Nothing to run: the device's name alone would be taken for a program.
    log.begin(std::move(title));
    log.finish(false, [] { return tr("kein Befehl für dieses Dateisystem", "no command for this filesystem"); });
    return run;
  }
  progress.command = run.command;
  if (on_progress) on_progress(progress);
  RunOptions options;
  options.out = Output::capture;
  options.err = Output::capture;
  options.stop = std::move(stop);
  options.on_line = [&](Stream, std::string_view line) {
    progress.lines.add(std::string(line));
    if (on_progress) on_progress(progress);
  };
  options.log = &log;
  options.step = std::move(title);
  const RunResult result = run_program(run.command, options);
  run.status = result.status;
  if (result.started()) run.reading = read_exit_status(filesystem.checker_status, mode, result.status);
  Step& step = log.last();
  // A check that finds errors has done its work; a repair that leaves some has not.
  step.ok = result.started() && !result.stopped && !run.reading.failed && !(mode == CheckMode::repair && run.reading.left);
  if (result.started()) step.meaning = [meanings = run.reading.meanings] { return meanings_text(meanings); };
  std::vector<std::string> tail;
  for (auto line = step.output.rbegin(); line != step.output.rend() && tail.size() < quoted_lines; ++line)
    if (line->find_first_not_of(" \t") != std::string::npos) tail.push_back(*line);
  for (auto line = tail.rbegin(); line != tail.rend(); ++line) {
    if (!run.last_lines.empty()) run.last_lines += '\n';
    run.last_lines += *line;
  }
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
  if (command.empty()) return {};
  Argv argv(command.begin(), command.end());
  argv.push_back(device);
  return argv;
}

void CheckLines::add(std::string line) {
  ++count_;
  filling_.push_back(std::move(line));
  if (filling_.size() < piece) return;
  full_.push_back(std::make_shared<const std::vector<std::string>>(std::move(filling_)));
  filling_.clear();
  if (full_.size() > kept / piece) full_.erase(full_.begin());
}

std::vector<std::string> CheckLines::since(std::size_t seen) const {
  const std::size_t held = full_.size() * piece + filling_.size();
  const std::size_t first = count_ - held;  // the number of the first line held
  std::size_t skip = seen > first ? seen - first : 0;
  std::vector<std::string> lines;
  if (skip >= held) return lines;
  lines.reserve(held - skip);
  auto take = [&](const std::vector<std::string>& from) {
    if (skip >= from.size()) {
      skip -= from.size();
      return;
    }
    lines.insert(lines.end(), from.begin() + static_cast<std::ptrdiff_t>(skip), from.end());
    skip = 0;
  };
  for (const auto& full : full_) take(*full);
  take(filling_);
  return lines;
}

namespace {

// Why the device is not checked, before anything runs; none when it can be.
CheckProblem refusal(const std::string& device, const std::string& fstype, CheckMode mode, CheckResult& result) {
  const Filesystem* filesystem = checker_for(fstype);
  if (!filesystem) return CheckProblem::unknown_type;
  if (mode == CheckMode::repair && filesystem->repair.empty()) return CheckProblem::repair_not_offered;
  if (read_system_disks().on_system_disk(device)) return CheckProblem::system_disk;
  if (is_mounted(device)) {
    result.mount_point = find_mount_point(device);
    return CheckProblem::mounted;
  }
  // The list may be old: another stick under the same node must not be repaired as this one.
  const auto tags = probe_fresh(device);
  result.found_type = tags ? tags->type : std::string();
  if (result.found_type != fstype) return CheckProblem::changed;
  result.found_type.clear();
  return CheckProblem::none;
}

void run_check(CheckResult& result, const std::function<void(const CheckProgress&)>& on_progress,
               const std::stop_token& stop) {
  const std::string& device = result.device;
  const CheckMode mode = result.mode;
  result.log.begin([device, mode] {
    return mode == CheckMode::check ? tr("Nachsehen, ob " + device + " geprüft werden kann", "See whether " + device + " can be checked")
                                    : tr("Nachsehen, ob " + device + " repariert werden kann", "See whether " + device + " can be repaired");
  });
  result.problem = refusal(device, result.fstype, mode, result);
  if (result.problem != CheckProblem::none) {
    CheckResult refused = result;
    refused.log = {};
    result.log.finish(false, [refused] { return check_result_heading(refused) + ": " + check_result_detail(refused); });
    return;
  }
  result.log.finish(true, [fstype = result.fstype] {
    return tr("nicht eingehängt, nicht auf einer Platte des laufenden Systems, enthält " + fstype,
              "not mounted, not on a disk of the running system, holds " + fstype);
  });
  const Filesystem& filesystem = *checker_for(result.fstype);
  result.install = install_fs_tool(std::string(filesystem.id), {}, stop);
  result.log.append(result.install.log);
  if (!result.install.ok()) {
    result.problem = CheckProblem::install_failed;
    return;
  }

  CheckProgress progress;
  // Room for every run up front: the references handed out below stay valid.
  result.runs.reserve(3);
  auto run = [&](const std::vector<std::string_view>& command, CheckMode run_mode) -> const CheckRun& {
    result.runs.push_back(run_checker(filesystem, command, run_mode, device, progress, on_progress, stop, result.log));
    return result.runs.back();
  };
  auto failed = [&](const CheckRun& done) { return take_failure(result, done, stop.stop_requested()); };

  if (mode == CheckMode::check) {
    const CheckRun& checked = run(filesystem.check, CheckMode::check);
    if (failed(checked)) return;
    result.verdict = checked.reading.found ? CheckVerdict::errors_found : CheckVerdict::clean;
    return;
  }

  if (!filesystem.repair_status_tells) {
    // Only a check tells whether there is anything to repair, and whether the repair did it.
    const CheckRun& before = run(filesystem.check, CheckMode::check);
    if (failed(before)) return;
    if (!before.reading.found) {
      result.verdict = CheckVerdict::clean;
      return;
    }
    // A repair that gives up (ntfsfix says 1) still leaves the check after it to tell what
    // is left.
    const CheckRun& repaired = run(filesystem.repair, CheckMode::repair);
    if (stop.stop_requested() || repaired.status < 0) {
      failed(repaired);
      return;
    }
    const CheckRun& after = run(filesystem.check, CheckMode::check);
    if (failed(after)) return;
    result.verdict = after.reading.found ? CheckVerdict::not_repaired : CheckVerdict::errors_repaired;
    return;
  }

  const CheckRun* repaired = &run(filesystem.repair, CheckMode::repair);
  // e2fsck -p stops with "errors left" at what it will not fix without being told to.
  // The errors it left were found, so whatever the harder repair leaves is all that is not
  // repaired.
  if (!stop.stop_requested() && repaired->status >= 0 && repaired->reading.left && !repaired->reading.failed &&
      !filesystem.repair_harder.empty()) {
    repaired = &run(filesystem.repair_harder, CheckMode::repair);
    if (failed(*repaired)) return;
    result.verdict = repaired->reading.left ? CheckVerdict::not_repaired : CheckVerdict::errors_repaired;
    return;
  }
  if (failed(*repaired)) return;
  result.verdict = repaired->reading.left        ? CheckVerdict::not_repaired
                   : repaired->reading.corrected ? CheckVerdict::errors_repaired
                                                 : CheckVerdict::clean;
}

// The system log's words (English) for how a repair ended that did not do its work.
std::string repair_failure(const CheckResult& result) {
  const CheckRun& last = result.runs.back();
  const std::string program = last.command.empty() ? std::string("the repair") : last.command.front();
  switch (result.problem) {
    case CheckProblem::stopped:
      return "stopped before it ended";
    case CheckProblem::not_started:
      return program + " could not be started";
    case CheckProblem::tool_failed:
      return program + " failed with exit status " + std::to_string(last.status);
    default:
      break;
  }
  return "errors are left (" + program + " exit status " + std::to_string(last.status) + ")";
}

}  // namespace

CheckResult check_filesystem(const std::string& device, const std::string& fstype, CheckMode mode,
                             const std::function<void(const CheckProgress&)>& on_progress, std::stop_token stop) {
  CheckResult result;
  result.device = device;
  result.fstype = fstype;
  result.mode = mode;
  run_check(result, on_progress, stop);
  // A repair writes to the device: it leaves a line in the system log once it has run at all.
  const bool repair_ran = std::any_of(result.runs.begin(), result.runs.end(), [](const CheckRun& run) {
    return run.mode == CheckMode::repair && run.status >= 0;
  });
  if (repair_ran) {
    const Filesystem* filesystem = checker_for(fstype);
    const std::string name = fstype == "ext2" || fstype == "ext3" ? fstype : std::string(filesystem->name);
    const bool done = result.ok() && result.verdict != CheckVerdict::not_repaired;
    log_destructive_step(device, "repair of its " + name + " filesystem", done, done ? std::string() : repair_failure(result));
  }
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
