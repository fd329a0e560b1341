/*
 * Turns a device node into a readable description and logs how a destructive step ended.
 * log_destructive_step describes the node with device_for_log, which reads sysfs at that moment,
 * and hands the text to log_destructive_step_of, which builds the line and gives it to system_log
 * with the outcome.
 */
#include "inventory/destructive_log.hpp"

#include "core/sizes.hpp"
#include "core/system_log.hpp"
#include "inventory/block_sysfs.hpp"

namespace kelvari {

std::string device_for_log(const std::string& node) {
  const auto entry = entry_of_node(node);
  if (!entry) return node;
  std::string facts;
  // Skips empty facts and puts the comma before each fact but the first, so no stray separator
  // appears.
  const auto add = [&](const std::string& fact) {
    if (!fact.empty()) facts += (facts.empty() ? "" : ", ") + fact;
  };
  if (entry->nature == DeviceNature::loop) {
    // A loop device's partition has no file of its own: its disk's.
    std::string file = entry->backing_file;
    if (file.empty() && entry->is_partition())
      if (const auto disk = read_block_entry(entry->disk)) file = disk->backing_file;
    add(file.empty() ? "loop device" : "image " + file);
  } else {
    add(entry->model.empty() ? "unknown model" : entry->model);
  }
  add(size_text(entry->size_bytes()));
  if (!entry->serial.empty()) add("serial " + entry->serial);
  return node + " (" + facts + ")";
}

void log_destructive_step_of(const std::string& described, const std::string& what, bool ok, const std::string& why) {
  std::string line = described + ": " + what + ": " + (ok ? "done" : "failed");
  // A reason passed along with a successful step is dropped.
  if (!ok && !why.empty()) line += ": " + why;
  system_log(ok, line);
}

void log_destructive_step(const std::string& node, const std::string& what, bool ok, const std::string& why) {
  log_destructive_step_of(device_for_log(node), what, ok, why);
}

}  // namespace kelvari
