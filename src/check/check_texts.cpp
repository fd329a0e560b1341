/*
 * Builds the wording for a check or repair: button labels and tooltips, window titles, the repair
 * question, and the heading and detail of a result. The functions keep no state; each call looks
 * its strings up anew, so calling again after a language change gives the new language. A result
 * is read in two stages, first its problem and then, only if there is none, its verdict. The
 * detail adds one block of text per checker run, built from the exit meanings already read into
 * it.
 */
#include "check/check_texts.hpp"

#include "core/process.hpp"
#include "core/texts.hpp"

namespace kelvari {

namespace {

// ext2 and ext3 share the ext4 row of the table, so their own type name is kept: an ext3 device
// must not be called by the name in the ext4 row. A type without a row also comes back unchanged,
// which makes this usable for any string.
std::string name_of(const std::string& fstype) {
  const Filesystem* filesystem = checker_for(fstype);
  return filesystem && fstype != "ext2" && fstype != "ext3" ? std::string(filesystem->name) : fstype;
}

// Command on the first line, status on the second, then the checker's last lines after a blank
// line. A run that carries errors_corrected and errors_left with status 5 reads "Exit status 5:
// errors were corrected; errors were left uncorrected".
std::string run_text(const CheckRun& run) {
  std::string text = shown_command(run.command) + "\n";
  // A run starts out with status -1, so a negative value means no exit status was ever stored, and
  // there are no meanings worth adding.
  if (run.status < 0) return text + _("could not be started");
  std::string meanings;
  for (const ExitMeaning meaning : run.reading.meanings) {
    if (!meanings.empty()) meanings += "; ";
    meanings += exit_meaning_text(meaning);
  }
  text += _("Exit status ") + std::to_string(run.status) + (meanings.empty() ? "" : ": " + meanings);
  if (!run.last_lines.empty()) text += "\n\n" + run.last_lines;
  return text;
}

}  // namespace

std::string check_action_text(CheckMode mode) {
  return mode == CheckMode::check ? _("Check") : _("Repair");
}

std::string check_action_tooltip(CheckMode mode, const std::string& fstype, bool mounted) {
  const Filesystem* filesystem = checker_for(fstype);
  // Asked before the mount state, because unmounting would not make a repair available for a type
  // whose repair command is empty. check_result_detail relies on this order too: it passes mounted
  // as false and still gets this explanation. An unknown type has no row and falls through to the
  // general texts.
  if (mode == CheckMode::repair && filesystem && filesystem->repair.empty())
    return fill(_("Kelvari does not repair {1}: the documentation of btrfs check itself warns against \"btrfs check --repair\". Check works."), {name_of(fstype)});
  if (mounted)
    return mode == CheckMode::check
               ? _("The filesystem is mounted. Unmount it first to check it.")
               : _("The filesystem is mounted. Unmount it first to repair it.");
  return mode == CheckMode::check
             ? _("Check the filesystem for errors without changing anything")
             : _("Find and fix errors in the filesystem");
}

std::string check_window_title(CheckMode mode, const std::string& device) {
  return mode == CheckMode::check ? fill(_("Check {1}"), {device})
                                  : fill(_("Repair {1}"), {device});
}

std::string check_running_text(CheckMode mode, const std::string& device) {
  return mode == CheckMode::check ? fill(_("Checking the filesystem on {1} …"), {device})
                                  : fill(_("Repairing the filesystem on {1} …"), {device});
}

RepairQuestion repair_question(const std::string& device, const std::string& fstype) {
  // The three strings fill heading, detail and confirm by position. All have the same type, so a
  // changed order would still compile and show the wrong text.
  return {fill(_("Repair the {1} filesystem on {2}?"), {name_of(fstype), device}),
          _("The repair writes to the device to fix the errors it finds. Files in damaged areas may be lost on the way. Back up important data first."),
          _("Repair")};
}

// There is no default case, so a compiler that warns about unhandled enumerators can point here
// when ExitMeaning grows. The empty string at the end is reached only by a value outside the enum.
std::string exit_meaning_text(ExitMeaning meaning) {
  switch (meaning) {
    case ExitMeaning::no_errors:
      return _("no errors");
    case ExitMeaning::errors_corrected:
      return _("errors were corrected");
    case ExitMeaning::reboot_needed:
      return _("errors were corrected, the system should be rebooted");
    case ExitMeaning::errors_left:
      return _("errors were left uncorrected");
    case ExitMeaning::operational_error:
      return _("operational error of the checker");
    case ExitMeaning::usage_error:
      return _("usage or syntax error");
    case ExitMeaning::cancelled:
      return _("cancelled on request");
    case ExitMeaning::library_error:
      return _("shared library error");
    // One text covers both modes, since only the meaning is passed in and not whether the run was
    // a check or a repair.
    case ExitMeaning::fat_errors:
      return _("errors were found (when repairing: the filesystem was changed)");
    case ExitMeaning::ntfsfix_done:
      return _("processed successfully");
    case ExitMeaning::ntfsfix_failed:
      return _("failed, or something would have to be corrected");
    case ExitMeaning::btrfs_errors:
      return _("errors found, or the filesystem could not be read");
    case ExitMeaning::unknown_status:
      return _("a status the tool does not describe");
  }
  return {};
}

std::string check_result_heading(const CheckResult& result) {
  // The problem must be looked at first: verdict starts as clean, so a refused or stopped check
  // would otherwise be announced as "No errors found". Only CheckProblem::none leaves this switch
  // by break.
  switch (result.problem) {
    case CheckProblem::none:
      break;
    case CheckProblem::unknown_type:
      return _("There is no check for this filesystem");
    case CheckProblem::repair_not_offered:
      return fill(_("{1} is not repaired"), {name_of(result.fstype)});
    case CheckProblem::mounted:
      return _("The filesystem is mounted");
    case CheckProblem::system_disk:
      return _("The device belongs to the running system");
    case CheckProblem::changed:
      return _("The device has changed");
    case CheckProblem::install_failed:
      return _("The checker could not be installed");
    case CheckProblem::not_started:
      return _("The checker could not be started");
    case CheckProblem::tool_failed:
      return _("The check failed");
    case CheckProblem::stopped:
      return _("The check was stopped");
  }
  switch (result.verdict) {
    case CheckVerdict::clean:
      return _("No errors found");
    case CheckVerdict::errors_found:
      return _("Errors found");
    case CheckVerdict::errors_repaired:
      return _("Errors repaired");
    case CheckVerdict::not_repaired:
      return _("Could not be repaired");
  }
  return {};
}

std::string check_result_detail(const CheckResult& result) {
  std::string text;
  // Refusals and a failed installation return their explanation alone. The default case takes
  // not_started, tool_failed and stopped, which have no introduction here and go straight to the
  // list of runs; with no runs either, the detail is empty.
  switch (result.problem) {
    case CheckProblem::unknown_type:
      return fill(_("Kelvari checks ext4, FAT32, exFAT, NTFS and Btrfs, not \"{1}\"."), {result.fstype});
    case CheckProblem::repair_not_offered:
      return check_action_tooltip(CheckMode::repair, result.fstype, false);
    case CheckProblem::mounted:
      return fill(_("{1} is mounted at {2}. A mounted filesystem is not checked: unmount it first."), {result.device, result.mount_point});
    case CheckProblem::system_disk:
      return fill(_("{1} lies on a disk of the running system and is not checked here."), {result.device});
    case CheckProblem::changed:
      return result.found_type.empty()
                 ? fill(_("{1} no longer holds a {2} filesystem. Reload the list and try again."), {result.device, name_of(result.fstype)})
                 : fill(_("{1} now holds {2} instead of {3}. Reload the list and try again."), {result.device, result.found_type, result.fstype});
    case CheckProblem::install_failed:
      return install_failure_text(result.install);
    case CheckProblem::none:
      // Only a check that left errors gets an introduction. The hint at "Repair" is added just for
      // types with a repair command, so Btrfs gets the first sentence alone.
      if (result.verdict == CheckVerdict::errors_found)
        text = _("Nothing was changed.") +
               (checker_for(result.fstype) && !checker_for(result.fstype)->repair.empty()
                    ? _(" \"Repair\" fixes the errors.")
                    : std::string());
      break;
    default:
      break;
  }
  for (const CheckRun& run : result.runs) {
    if (!text.empty()) text += "\n\n";
    text += run_text(run);
  }
  return text;
}

}  // namespace kelvari
