// Checking and repairing the filesystem of an unmounted partition with the filesystem's own
// checker, and reading what its exit status means. A check only reads: a device checked here
// holds the same bytes afterwards. A repair writes, so it is run only on a device that nothing
// has mounted and that is not part of the running system.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "core/process.hpp"
#include "core/step_log.hpp"
#include "filesystems/filesystems.hpp"
#include "filesystems/installer.hpp"

namespace kelvari {

enum class CheckMode { check, repair };

// What the checker found.
enum class CheckVerdict {
  clean,            // no errors
  errors_found,     // a check found errors and left them
  errors_repaired,  // a repair fixed what it found
  not_repaired,     // a repair left errors behind
};

// Why nothing was checked, or the checker could not give a verdict.
enum class CheckProblem {
  none,
  unknown_type,        // no checker for this filesystem type
  repair_not_offered,  // Btrfs: its checker's own documentation warns against --repair
  mounted,             // the filesystem is mounted (mount_point tells where)
  system_disk,         // the device lies on a disk of the running system
  changed,             // the device no longer holds the filesystem type asked for
  install_failed,      // the checker's package could not be installed
  not_started,         // the checker could not be run
  tool_failed,         // the checker ran but could not do its work (operational or usage error)
  stopped,             // the check was stopped before it ended
};

// One meaning an exit status carries, by the tool's own description of its numbers.
enum class ExitMeaning {
  no_errors,          // 0
  errors_corrected,   // fsck bit 1
  reboot_needed,      // fsck bit 2
  errors_left,        // fsck bit 4
  operational_error,  // fsck bit 8
  usage_error,        // fsck bit 16; fsck.fat 2
  cancelled,          // fsck bit 32
  library_error,      // fsck bit 128
  fat_errors,         // fsck.fat 1: errors found (with -a: the filesystem was changed)
  ntfsfix_done,       // ntfsfix 0
  ntfsfix_failed,     // ntfsfix 1
  btrfs_errors,       // btrfs check 1
  unknown_status,     // a number the tool does not describe
};

// An exit status read by its tool's table.
struct ExitReading {
  std::vector<ExitMeaning> meanings;
  // Whether the run found errors, whether it fixed them, whether it left any, and whether it
  // could not do its work at all; the verdict follows from these.
  bool found = false;
  bool corrected = false;
  bool left = false;
  bool failed = false;
};

ExitReading read_exit_status(CheckerStatus kind, CheckMode mode, int status);

// One run of a checker: the command, its status and what the status means.
struct CheckRun {
  Argv command;
  int status = -1;
  ExitReading reading;
  std::string last_lines;  // the last lines it printed
  CheckMode mode = CheckMode::check;  // whether it was a repair, which writes
};

// The lines the checkers of one check have printed so far (both streams, every run, in the
// order they came): how many, and the last of them. A report of a check's progress carries all
// of them that a window could still need, so the newest report alone is enough when several
// come within one turn of the main loop. It is made of pieces that are shared and never change
// once full, so a report per line costs little even from a checker that prints one per inode.
class CheckLines {
 public:
  // At least this many of the last lines are kept (what a window shows of them, and more).
  static constexpr std::size_t kept = 2048;

  void add(std::string line);
  // How many lines came so far.
  std::size_t count() const { return count_; }
  // The lines that came after the first `seen` (the last `kept` at most), oldest first.
  std::vector<std::string> since(std::size_t seen) const;

 private:
  static constexpr std::size_t piece = 64;
  std::vector<std::shared_ptr<const std::vector<std::string>>> full_;  // oldest first
  std::vector<std::string> filling_;
  std::size_t count_ = 0;
};

// How far a check has come, as facts: the checker that runs now (none before the first) and the
// lines printed so far.
struct CheckProgress {
  Argv command;
  CheckLines lines;
};

struct CheckResult {
  CheckProblem problem = CheckProblem::none;  // when not none, verdict says nothing
  CheckVerdict verdict = CheckVerdict::clean;
  std::string device, fstype;
  CheckMode mode = CheckMode::check;
  // Every checker run, in order (a repair may run the check before and after it, or a harder
  // repair after the first).
  std::vector<CheckRun> runs;
  std::string mount_point;  // mounted: where
  std::string found_type;   // changed: what the device holds now ("" when it holds nothing)
  InstallResult install;    // install_failed: what the installation did
  // Every step: the look at the device, the installation's, and each checker run with its
  // status read by the tool's own table.
  StepLog log;

  bool ok() const { return problem == CheckProblem::none; }
};

// The table row that checks a filesystem type as libblkid names it (ext2 and ext3 are checked
// as ext4 is, by e2fsck), or nullptr.
const Filesystem* checker_for(const std::string& fstype);

// The command line of a run: the table's command followed by the device; empty for an empty
// command (a filesystem without that command), which must not run the device's name as a
// program.
Argv checker_command(const std::vector<std::string_view>& command, const std::string& device);

// Checks or repairs the filesystem on device (of type fstype, as the drive list showed it):
// refuses a type without a checker, a repair Btrfs does not get, a mounted device, a device on a
// disk of the running system and a device that holds another type now; installs the checker's
// package when it is missing; then runs the checker, reporting to on_progress (on this thread)
// when a run starts and after each line it prints. Every step goes into the result's log. A
// repair that ran leaves one line in the system log. Safe on a worker thread.
CheckResult check_filesystem(const std::string& device, const std::string& fstype, CheckMode mode,
                             const std::function<void(const CheckProgress&)>& on_progress = {},
                             std::stop_token stop = {});

// Which of Check and Repair a row offers: none for a type without a checker or a device on the
// system disk; both only for an unmounted filesystem, Repair not for Btrfs. `visible`: shown at
// all; `sensitive`: can be clicked now (a mounted filesystem shows them greyed out, with a
// tooltip that says to unmount it first).
struct CheckOffer {
  bool check_visible = false, check_sensitive = false;
  bool repair_visible = false, repair_sensitive = false;
};
CheckOffer check_offer(const std::string& fstype, bool mounted, bool on_system_disk);

}  // namespace kelvari
