/*
 * Finds the fstab lines that name a device, for the confirmation, and removes them through the
 * recorded step shared with the other mount actions.
 */
#include "mount/remove_entry.hpp"

#include "mount/mount_steps.hpp"

namespace kelvari {

std::vector<std::string> entry_lines(const DeviceNames& names, const std::string& path) {
  std::vector<std::string> lines;
  for_each_line(path, [&](const std::string& line) {
    if (is_line_of(line, names, "")) lines.push_back(line);
    // True asks for the next line, so every match is collected.
    return true;
  });
  return lines;
}

RemoveEntryResult remove_entry(const DeviceNames& names) {
  RemoveEntryResult result;
  const auto removed = remove_device_lines(names, "", result.log);
  result.ok = removed.has_value();
  if (removed) result.lines = *removed;
  return result;
}

}  // namespace kelvari
