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
#include "inventory/block_sysfs.hpp"

namespace kelvari {

namespace {

// parted puts the partition at 1 MiB and keeps the last 33 sectors for the backup table; on
// less than 4 MiB it cannot place "0% 100%" at all and, asked nothing in script mode, fails.
constexpr std::uint64_t table_overhead_bytes = 2u << 20;
constexpr std::uint64_t smallest_table_bytes = 4u << 20;

}  // namespace

std::string first_partition_path(const std::string& device) {
  const bool ends_in_digit = !device.empty() && device.back() >= '0' && device.back() <= '9';
  return device + (ends_in_digit ? "p1" : "1");
}

Argv secure_erase_command(const std::string& device) { return {"shred", "-v", "-n", "1", device}; }

Argv new_table_command(const std::string& device) { return {"parted", "-s", device, "mklabel", "gpt"}; }

Argv new_partition_command(const std::string& device) {
  return {"parted", "-s", device, "mkpart", "primary", "0%", "100%"};
}

Argv settle_command() { return {"udevadm", "settle", "--timeout=5"}; }

Argv wipe_signatures_command(const std::string& target) { return {"wipefs", "-a", target}; }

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

std::optional<int> shred_percent(std::string_view line) {
  if (line.empty() || line.back() != '%') return std::nullopt;
  line.remove_suffix(1);
  std::size_t start = line.size();
  while (start > 0 && line[start - 1] >= '0' && line[start - 1] <= '9') --start;
  // The number stands alone after the sizes: "...3.0GiB 79%".
  if (start == line.size() || start == 0 || line[start - 1] != ' ') return std::nullopt;
  int percent = 0;
  const auto [end, error] = std::from_chars(line.data() + start, line.data() + line.size(), percent);
  if (error != std::errc() || percent > 100) return std::nullopt;
  return percent;
}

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

bool is_partition(const std::string& device) {
  const auto entry = entry_of_node(device);
  return entry && entry->is_partition();
}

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
  if (choices.new_table)
    refusal.needed_bytes = std::max(refusal.needed_bytes + table_overhead_bytes, smallest_table_bytes);
  if (refusal.device_bytes < refusal.needed_bytes) refusal.reason = Refusal::Reason::too_small;
  return refusal;
}

FormatOutcome run_format_pipeline(const FormatChoices& choices,
                                  const std::function<void(const FormatProgress&)>& on_progress,
                                  const std::stop_token& stop) {
  FormatOutcome outcome;
  auto begin = [&](FormatStep step) {
    outcome.step = step;
    if (on_progress) on_progress({step, -1});
  };
  // Runs one command of the current step; false (with the outcome filled in) when it failed.
  auto step_command = [&](const std::string& tool, const Argv& command,
                          const std::function<void(std::string_view)>& on_line = {}) {
    RunOptions options;
    options.out = Output::pass;
    if (on_line)
      options.on_line = [&](Stream stream, std::string_view line) {
        if (stream == Stream::err) on_line(line);
      };
    const RunResult result = run_program(command, options);
    if (result.ok()) return true;
    outcome.tool = tool;
    outcome.status = result.status;
    outcome.message = last_lines(result.err);
    return false;
  };

  outcome.refusal = refuse_format(choices);
  if (outcome.refusal) return outcome;
  const Filesystem& filesystem = *find_filesystem(choices.type);
  outcome.label = outcome.refusal.label.written;
  outcome.target = choices.device;

  begin(FormatStep::install_tools);
  // XBPS may wait for another one's package database as long as that one runs: the window says
  // so, and the user can stop it there.
  outcome.install = install_fs_tool(
      choices.type,
      [&](InstallProgress progress) {
        if (on_progress)
          on_progress({FormatStep::install_tools, -1, progress == InstallProgress::waiting_for_database});
      },
      stop);
  if (!outcome.install.ok()) return outcome;

  if (choices.secure_erase) {
    begin(FormatStep::secure_erase);
    int shown = -1;
    const bool erased = step_command("shred", secure_erase_command(choices.device), [&](std::string_view line) {
      const auto percent = shred_percent(line);
      if (!percent || *percent == shown) return;
      shown = *percent;
      if (on_progress) on_progress({FormatStep::secure_erase, shown});
    });
    if (!erased) return outcome;
  }

  if (choices.new_table) {
    begin(FormatStep::partition_table);
    if (!step_command("parted", new_table_command(choices.device))) return outcome;
    if (!step_command("parted", new_partition_command(choices.device))) return outcome;
    outcome.target = first_partition_path(choices.device);
    // Only a wait: a udev that does not settle in time is no failure of the table.
    if (!Glib::find_program_in_path("udevadm").empty()) run_quietly(settle_command());
    if (!wait_for_device_node(outcome.target)) return outcome;
  }

  begin(FormatStep::create_filesystem);
  if (!step_command("wipefs", wipe_signatures_command(outcome.target))) return outcome;
  if (!step_command(std::string(filesystem.mkfs), filesystem_command(filesystem, outcome.label, outcome.target)))
    return outcome;
  outcome.ok = true;
  return outcome;
}

}  // namespace kelvari
