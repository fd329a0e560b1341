// The system log is read in English, whatever the interface speaks: its lines are written here
// as they are, while the record's texts are made when shown (mount_steps_texts).
#include "mount/mount_steps.hpp"

#include <filesystem>
#include <system_error>

#include "core/texts.hpp"
#include "inventory/destructive_log.hpp"
#include "mount/mount_steps_texts.hpp"

namespace kelvari {

namespace {

// The entry comes with its line feed, but the record and the system log put the line into a text
// of their own, so every trailing feed goes: "a b\n\n" gives "a b". The empty check must come
// first, since back() on an empty string is undefined.
std::string without_line_feed(std::string line) {
  while (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

}  // namespace

RunResult run_step(const Argv& argv, Text title, StepLog& log) {
  RunOptions options;
  options.log = &log;
  options.step = std::move(title);
  return run_program(argv, options);
}

std::string make_mount_point(const std::string& dir, StepLog& log) {
  log.begin(mount_point_step(dir));
  std::error_code made;
  // False both when the directory was already there and when making it failed, so only the error
  // code can tell these apart.
  const bool created = std::filesystem::create_directories(dir, made);
  const std::string failure = made ? dir + ": " + made.message() : std::string();
  log.finish(failure.empty(), mount_point_meaning(created, failure));
  return failure;
}

bool add_fstab_entry(const std::string& device, const std::string& entry, StepLog& log) {
  const std::string line = without_line_feed(entry);
  log.begin(fstab_add_step());
  // The file gets the entry as it came, line feed included; the stripped line is for the texts
  // only.
  const bool ok = append_fstab_entry(entry);
  log.finish(ok, fstab_added_meaning(ok, line));
  log_destructive_step(device, "added to /etc/fstab: " + line, ok,
                       "the file could not be locked or written; it stays as it was");
  return ok;
}

std::optional<std::vector<std::string>> remove_device_lines(const DeviceNames& names, const std::string& mount_point,
                                                            StepLog& log) {
  log.begin(fstab_remove_step(names.node));
  std::vector<std::string> lines;
  // The removed lines come back through the pointer; of the returned optional only its presence
  // counts.
  const bool ok = remove_fstab_lines(names, mount_point, fstab_path, &lines).has_value();
  log.finish(ok, fstab_removed_meaning(ok, lines));
  // A file that named the device nowhere did not change.
  if (!ok || !lines.empty()) {
    // Two removed lines A and B are logged as "removed from /etc/fstab: 2 lines: A | B", which
    // keeps the change on one log line.
    const std::string count = std::to_string(lines.size()) + (lines.size() == 1 ? " line" : " lines");
    log_destructive_step(names.node,
                         ok ? "removed from /etc/fstab: " + count + ": " + joined(lines, " | ")
                            : "removal of its lines from /etc/fstab",
                         ok, "the file could not be locked, read or replaced; it stays as it was");
  }
  // The caller can tell a failure (no value) from a success that found nothing to remove (an empty
  // list).
  if (!ok) return std::nullopt;
  return lines;
}

}  // namespace kelvari
