// The format steps as commands and their run in order. Every step's exit status is examined
// and the first failure stops the run with what the tool said, so that a later step never
// works on a device that an earlier one left in an unknown state.
#include "format/format_pipeline.hpp"

#include <glibmm/miscutils.h>

#include <algorithm>
#include <charconv>
#include <thread>

#include "core/devices.hpp"
#include "core/process.hpp"
#include "core/sizes.hpp"
#include "core/step_log.hpp"
#include "core/texts.hpp"
#include "format/format_texts.hpp"
#include "inventory/block_sysfs.hpp"
#include "inventory/destructive_log.hpp"

namespace kelvari {

namespace {

// parted puts the partition at 1 MiB and keeps the last 33 sectors for the backup table; on
// less than 4 MiB it cannot place "0% 100%" at all and, asked nothing in script mode, fails.
constexpr std::uint64_t table_overhead_bytes = 2u << 20;
constexpr std::uint64_t smallest_table_bytes = 4u << 20;

}  // namespace

// The empty check guards back(), which is undefined on an empty string. /dev/sdb becomes /dev/sdb1
// and /dev/nvme0n1 becomes /dev/nvme0n1p1.
std::string first_partition_path(const std::string& device) {
  const bool ends_in_digit = !device.empty() && device.back() >= '0' && device.back() <= '9';
  return device + (ends_in_digit ? "p1" : "1");
}

// Without -v shred prints no progress lines, and shred_percent would have nothing to read.
Argv secure_erase_command(const std::string& device) { return {"shred", "-v", "-n", "1", device}; }

Argv new_table_command(const std::string& device) { return {"parted", "-s", device, "mklabel", "gpt"}; }

Argv new_partition_command(const std::string& device) {
  return {"parted", "-s", device, "mkpart", "primary", "0%", "100%"};
}

Argv settle_command() { return {"udevadm", "settle", "--timeout=5"}; }

Argv wipe_signatures_command(const std::string& target) { return {"wipefs", "-a", target}; }

// The locale is set through env in front of mkfs, so it applies to that one process and not to
// this program. The label is pushed even when it is empty, because the label option before it
// takes the next argument as its value; leaving it out would make the target the label.
Argv filesystem_command(const Filesystem& filesystem, const std::string& label, const std::string& target) {
  Argv argv;
  if (!filesystem.mkfs_locale.empty()) argv = {"env", "LC_ALL=" + std::string(filesystem.mkfs_locale)};
  argv.emplace_back(filesystem.mkfs);
  for (const auto option : filesystem.mkfs_options) argv.emplace_back(option);
  argv.emplace_back(filesystem.label_option);
  argv.push_back(label);
  argv.push_back(target);
  return argv;
}

// Works backwards from the end: for "...3.0GiB 79%" it drops the percent sign, steps over 9 and 7,
// finds the space before them and parses 79. A bare "79%" has no space before it and gives
// nothing, as does "12.5%", where a dot precedes the 5.
std::optional<int> shred_percent(std::string_view line) {
  if (line.empty() || line.back() != '%') return std::nullopt;
  line.remove_suffix(1);
  std::size_t start = line.size();
  while (start > 0 && line[start - 1] >= '0' && line[start - 1] <= '9') --start;
  // The number stands alone after the sizes: "...3.0GiB 79%".
  if (start == line.size() || start == 0 || line[start - 1] != ' ') return std::nullopt;
  int percent = 0;
  const auto [end, error] = std::from_chars(line.data() + start, line.data() + line.size(), percent);
  // A run of digits too long for an int comes back as an error from from_chars, and 101 or more is
  // no percentage; both count as an ordinary line.
  if (error != std::errc() || percent > 100) return std::nullopt;
  return percent;
}

// Polls every 50 ms against the steady clock, so a change of the system time neither shortens nor
// stretches the wait. The node is looked at before the deadline is, so a limit of zero still
// checks once, and a node that appears during the last sleep is still found. The wait can
// therefore overrun the limit by about one sleep.
bool wait_for_device_node(const std::string& node, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!is_block_device(node)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

std::optional<std::uint64_t> device_size(const std::string& device) {
  const auto entry = entry_of_node(device);
  if (!entry) return std::nullopt;
  return entry->size_bytes();
}

// Also false when sysfs has no entry for the path, so false alone does not prove a whole disk;
// refuse_format has settled that question through device_size before it asks.
bool is_partition(const std::string& device) {
  const auto entry = entry_of_node(device);
  return entry && entry->is_partition();
}

// The checks build on each other: the label can only be judged against a known filesystem, and the
// sizes are filled in only once the device has been found. A refusal for an earlier reason
// therefore leaves device_bytes and needed_bytes at 0.
Refusal refuse_format(const FormatChoices& choices) {
  Refusal refusal;
  const Filesystem* filesystem = find_filesystem(choices.type);
  if (!filesystem) {
    refusal.reason = Refusal::Reason::unknown_type;
    return refusal;
  }
  refusal.label = check_label(*filesystem, choices.label);
  if (!refusal.label.ok()) {
    refusal.reason = Refusal::Reason::label;
    return refusal;
  }
  const auto size = device_size(choices.device);
  if (!size) {
    refusal.reason = Refusal::Reason::not_a_block_device;
    return refusal;
  }
  if (choices.new_table && is_partition(choices.device)) {
    refusal.reason = Refusal::Reason::table_on_a_partition;
    return refusal;
  }
  refusal.device_bytes = *size;
  refusal.needed_bytes = filesystem->minimum_mib << 20;
  // A minimum of 1 MiB plus 2 MiB for the table gives 3 MiB and is raised to 4 MiB; a minimum of
  // 16 MiB gives 18 MiB. Without a new table the filesystem's minimum stands alone.
  if (choices.new_table)
    refusal.needed_bytes = std::max(refusal.needed_bytes + table_overhead_bytes, smallest_table_bytes);
  if (refusal.device_bytes < refusal.needed_bytes) refusal.reason = Refusal::Reason::too_small;
  return refusal;
}

namespace {

// The system log's words (English) for a format that went wrong once it had touched the device.
std::string failure_for_log(const FormatOutcome& outcome) {
  // Relies on step_command filling in tool whenever a command fails; the one failure in the
  // destructive steps that leaves it empty is the wait for the partition's node.
  if (outcome.tool.empty()) return "the partition " + outcome.target + " did not appear";
  if (outcome.status < 0) return outcome.tool + " could not be started";
  std::string why = outcome.tool + " exit status " + std::to_string(outcome.status);
  const std::string said = last_lines(outcome.message, 1);
  if (!said.empty()) why += ": " + said;
  return why;
}

// What the system log says was done: "format as ext4 with the label "X", overwritten with random
// data first, new GPT partition table".
std::string format_for_log(const Filesystem& filesystem, const FormatChoices& choices, const std::string& label) {
  std::string what = "format as " + std::string(filesystem.name) +
                     (label.empty() ? std::string(" without a label") : " with the label \"" + label + "\"");
  if (choices.secure_erase) what += ", overwritten with random data first";
  if (choices.new_table) what += ", new GPT partition table";
  return what;
}

// shred reports its progress a line at a time; the record keeps the last report of them.
void collapse_progress_lines(Step& step) {
  std::size_t last = step.output.size();
  for (std::size_t i = 0; i < step.output.size(); ++i)
    if (shred_percent(step.output[i])) last = i;
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < step.output.size(); ++i)
    if (i == last || !shred_percent(step.output[i])) kept.push_back(std::move(step.output[i]));
  step.output = std::move(kept);
}

}  // namespace

// Fills one outcome as it goes and returns it from every exit, with ok false until the destructive
// steps have succeeded. The helpers below share it and progress by reference. The texts given to
// the log capture copies instead, because the log leaves with the outcome and they may be
// evaluated after this function's locals are gone.
FormatOutcome run_format_pipeline(const FormatChoices& choices,
                                  const std::function<void(const FormatProgress&)>& on_progress,
                                  const std::stop_token& stop) {
  FormatOutcome outcome;
  StepLog& log = outcome.log;
  FormatProgress progress;
  auto report = [&] {
    if (on_progress) on_progress(progress);
  };
  auto begin = [&](FormatStep step) {
    outcome.step = step;
    progress.step = step;
    // Back to -1 so that a percentage from the overwrite does not show up under a later step.
    progress.percent = -1;
    progress.waiting_for_database = false;
    progress.begun.push_back(step);
    report();
  };
  // Runs one command of the current step, recorded with what its status means; false (with the
  // outcome filled in) when it failed.
  auto step_command = [&](const std::string& tool, const Argv& command, Text title, Text done,
                          const std::function<void(std::string_view)>& on_line = {}) {
    RunOptions options;
    options.out = Output::pass;
    options.log = &log;
    options.step = std::move(title);
    // Only standard error is passed on, the stream shred reports its progress on. A command
    // without a listener leaves options.on_line unset.
    if (on_line)
      options.on_line = [&](Stream stream, std::string_view line) {
        if (stream == Stream::err) on_line(line);
      };
    const RunResult result = run_program(command, options);
    // run_program records its step in the log given in options, so the last entry is the command
    // that has just run.
    Step& step = log.last();
    if (result.ok()) {
      step.meaning = std::move(done);
      return true;
    }
    step.meaning = [] { return tr("fehlgeschlagen; die Schritte danach liefen nicht", "failed; the steps after it did not run"); };
    outcome.tool = tool;
    outcome.status = result.status;
    outcome.message = last_lines(result.err);
    return false;
  };

  // The check is recorded in the log but not announced through begin, so the first step in
  // progress.begun is install_tools.
  log.begin([] { return tr("Prüfen, ob das Formatieren gelingen kann", "See whether the format can succeed"); });
  outcome.refusal = refuse_format(choices);
  // A Refusal converts to true when there is a reason to refuse, the opposite sense of
  // FormatOutcome, where true means success.
  if (outcome.refusal) {
    log.finish(false, [choices, refusal = outcome.refusal] {
      const AlertText text = refusal_text(choices, refusal);
      return text.heading + ": " + text.detail;
    });
    return outcome;
  }
  // The pointer cannot be null here: refuse_format looked up the same type and would have refused
  // an unknown one.
  const Filesystem& filesystem = *find_filesystem(choices.type);
  // From here on the label is the one check_label says will be written, which can differ from what
  // was typed; the mkfs command and both logs use this one.
  outcome.label = outcome.refusal.label.written;
  outcome.target = choices.device;
  log.finish(true, [device = choices.device, refusal = outcome.refusal, label = outcome.label] {
    const std::string has = size_text(refusal.device_bytes), needs = size_text(refusal.needed_bytes);
    return tr(device + " hat " + has + ", nötig sind " + needs + "; das Label wird als „" + label + "“ geschrieben",
              device + " holds " + has + ", " + needs + " are needed; the label is written as \"" + label + "\"");
  });

  begin(FormatStep::install_tools);
  // XBPS may wait for another one's package database as long as that one runs: the window says
  // so, and the user can stop it there.
  outcome.install = install_fs_tool(
      choices.type,
      [&](InstallProgress installing) {
        // Set from each report, not just switched on, so the notice goes away as soon as the
        // installer reports another state.
        progress.waiting_for_database = installing == InstallProgress::waiting_for_database;
        report();
      },
      stop);
  // Appended before the result is looked at, so that a failed or stopped installation leaves its
  // record too.
  log.append(outcome.install.log);
  if (!outcome.install.ok()) return outcome;

  // From here on the device is written to: the system log gets one line, however it ends.
  const auto format_steps = [&] {
    // A lambda, so that every early return false still reaches the one system log call after it.
    if (choices.secure_erase) {
      begin(FormatStep::secure_erase);
      const bool erased = step_command(
          "shred", secure_erase_command(choices.device),
          [] { return tr("Mit Zufallsdaten überschreiben", "Overwrite with random data"); },
          [] { return tr("einmal ganz mit Zufallsdaten überschrieben", "overwritten once with random data"); },
          [&](std::string_view line) {
            const auto percent = shred_percent(line);
            // shred repeats a percentage over many lines; 0, 0, 1 gives two reports. The first 0
            // gets through because begin set the percentage to -1.
            if (!percent || *percent == progress.percent) return;
            progress.percent = *percent;
            report();
          });
      // Runs before the result is examined, so that the record of a failed shred is shortened as
      // well.
      collapse_progress_lines(log.last());
      if (!erased) return false;
    }

    if (choices.new_table) {
      begin(FormatStep::partition_table);
      if (!step_command("parted", new_table_command(choices.device),
                        [] { return tr("Neue GPT-Partitionstabelle schreiben", "Write a new GPT partition table"); },
                        [] { return tr("leere GPT-Partitionstabelle geschrieben", "empty GPT partition table written"); }))
        return false;
      if (!step_command("parted", new_partition_command(choices.device),
                        [] { return tr("Eine Partition über das ganze Laufwerk anlegen", "Make one partition spanning the drive"); },
                        [] { return tr("Partition angelegt", "partition made"); }))
        return false;
      // Everything after this works on the partition: the wait, wipefs and mkfs. Without a new
      // table the target stays the chosen device itself.
      outcome.target = first_partition_path(choices.device);
      // On a system without udevadm this wait is skipped, and wait_for_device_node below is the
      // only one. That later check decides whether the format goes on, not the result of the
      // settling.
      if (!Glib::find_program_in_path("udevadm").empty()) {
        RunOptions settle;
        settle.out = Output::discard;
        settle.err = Output::discard;
        settle.log = &log;
        settle.step = [] { return tr("Auf udev warten", "Wait for udev"); };
        const bool settled = run_program(settle_command(), settle).ok();
        // Only a wait: a udev that does not settle in time is no failure of the table.
        log.last().ok = true;
        log.last().meaning = [settled] {
          return settled ? tr("udev hat die neue Partition bearbeitet", "udev has handled the new partition")
                         : tr("udev ist in 5 s nicht fertig geworden; nur eine Wartezeit, es geht weiter",
                              "udev did not finish within 5 s; only a wait, the format goes on");
        };
      }
      const std::string target = outcome.target;
      log.begin([target] { return tr("Auf die Partition " + target + " warten", "Wait for the partition " + target); });
      const bool appeared = wait_for_device_node(target);
      log.finish(appeared, [appeared] {
        return appeared ? tr("ist da", "is there") : tr("ist in 5 s nicht erschienen", "did not appear within 5 s");
      });
      // Leaves tool empty, which failure_for_log takes to mean that the partition did not appear.
      if (!appeared) return false;
    }

    // Covers both wipefs and mkfs, so a failing wipefs is reported under create_filesystem with
    // wipefs as the tool.
    begin(FormatStep::create_filesystem);
    if (!step_command("wipefs", wipe_signatures_command(outcome.target),
                      [] { return tr("Alte Signaturen löschen", "Remove the old signatures"); },
                      [] { return tr("alte Signaturen gelöscht", "old signatures removed"); }))
      return false;
    // An owned copy, because the texts that capture it are kept in the log.
    const std::string name(filesystem.name);
    return step_command(std::string(filesystem.mkfs), filesystem_command(filesystem, outcome.label, outcome.target),
                        [name] { return tr("Dateisystem " + name + " anlegen", "Create the " + name + " filesystem"); },
                        [name, label = outcome.label] {
                          return label.empty() ? tr(name + " ohne Label angelegt", name + " created without a label")
                                               : tr(name + " mit dem Label „" + label + "“ angelegt",
                                                    name + " created with the label \"" + label + "\"");
                        });
  };
  outcome.ok = format_steps();
  // Reached after success and failure alike, but not after a refusal or a failed installation,
  // which return earlier. It names the device chosen, not the partition, and an empty reason goes
  // with success.
  log_destructive_step(choices.device, format_for_log(filesystem, choices, outcome.label), outcome.ok,
                       outcome.ok ? std::string() : failure_for_log(outcome));
  return outcome;
}

}  // namespace kelvari
