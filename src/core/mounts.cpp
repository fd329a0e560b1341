/*
 * Finds a device's line in the mount table and decodes the mount point from its second field. The
 * free functions read the file anew on each call, while MountTable keeps the lines from its
 * construction and answers from that snapshot. Both go through begins_with_key and point_of, and
 * the first matching line wins.
 */
#include "core/mounts.hpp"

#include <libmount/libmount.h>

#include <cstdlib>
#include <new>

#include "core/lines.hpp"

namespace kelvari {

namespace {

bool begins_with_key(const std::string& line, const std::string& device) {
  // The strict size comparison comes first, so that the index device.size() lies inside the line.
  return line.size() > device.size() && line.compare(0, device.size(), device) == 0 && line[device.size()] == ' ';
}

// The first /proc/mounts line that begins with device + " ", or empty.
std::string mounts_line(const std::string& device) {
  std::string found;
  for_each_line(mounts_path, [&](const std::string& line) {
    if (!begins_with_key(line, device)) return true;
    found = line;
    return false;
  });
  return found;
}

std::string point_of(const std::string& line, const std::string& device) {
  if (line.empty()) return {};
  const auto start = device.size() + 1;
  const auto end = line.find(' ', start);
  // For "/dev/sdb1 /mnt/a ext4" start is 10 and end is 16, which leaves "/mnt/a". Without a second
  // space the rest of the line is the field.
  return unescape_fstab_field(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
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

std::string find_mount_point(const std::string& device) { return point_of(mounts_line(device), device); }

MountTable::MountTable(const std::string& path) {
  for_each_line(path, [this](const std::string& line) {
    lines_.push_back(line);
    return true;
  });
}

// The pointer leads into lines_, so it is valid only as long as the table is.
const std::string* MountTable::line_of(const std::string& device) const {
  for (const auto& line : lines_)
    if (begins_with_key(line, device)) return &line;
  return nullptr;
}

std::string MountTable::mount_point(const std::string& device) const {
  const std::string* line = line_of(device);
  return line ? point_of(*line, device) : std::string();
}

// Both give no string at all for an empty one.
std::string escape_fstab_field(const std::string& text) { return text.empty() ? text : taken(mnt_mangle(text.c_str())); }

std::string unescape_fstab_field(const std::string& field) {
  return field.empty() ? field : taken(mnt_unmangle(field.c_str()));
}

}  // namespace kelvari
