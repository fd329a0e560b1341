// What /proc/mounts says about one device, and the codec its fields share with /etc/fstab. A
// device is mounted when a line begins with its path followed by one space; the key includes
// the space, so /dev/sda10 never counts for /dev/sda1.
#pragma once

#include <string>
#include <vector>

#include "core/lines.hpp"

namespace kelvari {

// True when some line of /proc/mounts begins with device + " ".
bool is_mounted(const std::string& device);

// The mount point of the first such line as a path (the kernel's "\040" read as the space it
// stands for), or empty when there is none or the file cannot be read.
std::string find_mount_point(const std::string& device);

// /proc/mounts read once, for questions about many devices (a rebuild of the drive list), by the
// same rules as the two functions above.
class MountTable {
 public:
  explicit MountTable(const std::string& path = mounts_path);
  bool is_mounted(const std::string& device) const { return line_of(device) != nullptr; }
  std::string mount_point(const std::string& device) const;

 private:
  const std::string* line_of(const std::string& device) const;
  std::vector<std::string> lines_;
};

// A path as one field of /etc/fstab or /proc/mounts, by libmount's own codec (mnt_mangle):
// space, tab, line feed and backslash become the octal escapes "\040", "\011", "\012" and
// "\134" that mount, findmnt and fsck decode. Every other byte stays as it is.
std::string escape_fstab_field(const std::string& text);
// The other way (mnt_unmangle) for one field, which holds no blank: a backslash and three octal
// digits become that byte; every other byte, a lone backslash included, stays.
std::string unescape_fstab_field(const std::string& field);

}  // namespace kelvari
