#include "core/mounts.hpp"

#include <libmount/libmount.h>

#include <cstdlib>
#include <new>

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

// A string that libmount allocated for the caller.
std::string taken(char* text) {
  if (!text) throw std::bad_alloc();
  std::string copy = text;
  std::free(text);
  return copy;
}

}  // namespace

bool is_mounted(const std::string& device) { return !mounts_line(device).empty(); }

std::string find_mount_point(const std::string& device) {
  const std::string line = mounts_line(device);
  if (line.empty()) return {};
  const auto start = device.size() + 1;
  const auto end = line.find(' ', start);
  return unescape_fstab_field(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

// Both give no string at all for an empty one.
std::string escape_fstab_field(const std::string& text) { return text.empty() ? text : taken(mnt_mangle(text.c_str())); }

std::string unescape_fstab_field(const std::string& field) {
  return field.empty() ? field : taken(mnt_unmangle(field.c_str()));
}

}  // namespace kelvari
