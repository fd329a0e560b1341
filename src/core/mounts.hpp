// What the kernel's mount table says about one device, read through libmount (which decodes the
// octal escapes of its fields), and the codec those fields share with /etc/fstab. A device is
// mounted when a mount's source is exactly its path: /dev/sda10 never counts for /dev/sda1.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/lines.hpp"

struct libmnt_table;

namespace kelvari {

// The mount table of this process's mount namespace.
inline constexpr const char* mountinfo_path = "/proc/self/mountinfo";

// True when some mount has the device as its source.
bool is_mounted(const std::string& device);

// The mount point of the first such mount as a path (the kernel's "\040" read as the space it
// stands for), or empty when there is none or the table cannot be read.
std::string find_mount_point(const std::string& device);

// The mount table read once, for questions about many devices (a rebuild of the drive list), by
// the same rules as the two functions above. Reads a file in the format of /proc/self/mountinfo
// or of /proc/mounts; one that cannot be read is an empty table. Copies share the table read.
class MountTable {
 public:
  explicit MountTable(const std::string& path = mountinfo_path);
  bool is_mounted(const std::string& device) const;
  std::string mount_point(const std::string& device) const;

  // The mount that a path shows now: the last one mounted on it. Its number (unique while it is
  // mounted) and device number come from mountinfo; a /proc/mounts table has neither (0).
  struct Mount {
    int id = 0;
    dev_t device = 0;
    std::string source;
  };
  std::optional<Mount> top_mount_at(const std::string& target) const;

 private:
  std::shared_ptr<libmnt_table> table_;
};

// The active swap areas: their names (a device's node or a file's path) as /proc/swaps lists
// them after its header line, the kernel's escapes decoded; each with whether it is a file.
struct SwapArea {
  std::string name;
  bool file = false;
};
std::vector<SwapArea> swap_areas_of(const std::string& swaps_text);
std::vector<SwapArea> active_swap_areas(const std::string& swaps = "/proc/swaps");

// A path as one field of /etc/fstab or /proc/mounts, by libmount's own codec (mnt_mangle):
// space, tab, line feed and backslash become the octal escapes "\040", "\011", "\012" and
// "\134" that mount, findmnt and fsck decode. Every other byte stays as it is.
std::string escape_fstab_field(const std::string& text);
// The other way (mnt_unmangle) for one field, which holds no blank: a backslash and three octal
// digits become that byte; every other byte, a lone backslash included, stays.
std::string unescape_fstab_field(const std::string& field);

}  // namespace kelvari
