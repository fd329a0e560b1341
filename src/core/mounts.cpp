#include "core/mounts.hpp"

#include "core/lines.hpp"

namespace kelvari {

namespace {

// The first /proc/mounts line that begins with device + " ", or empty.
std::string mounts_line(const std::string& device) {
  const std::string key = device + " ";
  std::string found;
  for_each_line(mounts_path, [&](const std::string& line) {
    if (line.compare(0, key.size(), key) != 0) return true;
    found = line;
    return false;
  });
  return found;
}

}  // namespace

bool is_mounted(const std::string& device) { return !mounts_line(device).empty(); }

std::string find_mount_point(const std::string& device) {
  const std::string line = mounts_line(device);
  if (line.empty()) return {};
  const auto start = device.size() + 1;
  const auto end = line.find(' ', start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace kelvari
