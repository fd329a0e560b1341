#include "inventory/system_disks.hpp"

#include <libmount/libmount.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>

#include "core/mounts.hpp"

namespace kelvari {

namespace {

constexpr std::array<std::string_view, 6> system_mount_points = {"/", "/boot", "/boot/efi", "/usr", "/var", "/home"};

struct Mount {
  std::string number;       // major:minor of the filesystem's device
  std::string mount_point;  // as a path (the kernel's octal escapes decoded)
  std::string source;       // the mount source, e.g. /dev/sda2, decoded the same way
};

// The mounts of a mountinfo text, read by libmount: its fields escape a blank, a tab, a line
// feed and a backslash of a path as "\040", "\011", "\012", "\134", and the paths compared
// with them below (a loop device's backing file, a swap file) are plain.
std::vector<Mount> parse_mountinfo(const std::string& text) {
  std::vector<Mount> mounts;
  if (text.empty()) return mounts;
  std::unique_ptr<libmnt_table, void (*)(libmnt_table*)> table(mnt_new_table(), mnt_unref_table);
  std::unique_ptr<FILE, int (*)(FILE*)> in(fmemopen(const_cast<char*>(text.data()), text.size(), "r"), std::fclose);
  if (!table || !in || mnt_table_parse_stream(table.get(), in.get(), "mountinfo") != 0) return mounts;
  std::unique_ptr<libmnt_iter, void (*)(libmnt_iter*)> it(mnt_new_iter(MNT_ITER_FORWARD), mnt_free_iter);
  libmnt_fs* fs = nullptr;
  while (it && mnt_table_next_fs(table.get(), it.get(), &fs) == 0) {
    const dev_t number = mnt_fs_get_devno(fs);
    const char* target = mnt_fs_get_target(fs);
    const char* source = mnt_fs_get_source(fs);
    mounts.push_back({std::to_string(major(number)) + ":" + std::to_string(minor(number)), target ? target : "",
                      source ? source : ""});
  }
  return mounts;
}

bool is_system_mount_point(const std::string& path) {
  for (const auto point : system_mount_points)
    if (path == point) return true;
  return false;
}

// The mount whose directory holds the file: the longest mount point that is a prefix of it at a
// path boundary. The last mount of a point is the one that covers it.
const Mount* mount_holding(const std::vector<Mount>& mounts, const std::string& file) {
  const Mount* best = nullptr;
  for (const auto& mount : mounts) {
    const std::string& point = mount.mount_point;
    const bool inside = point == "/" ? file.rfind('/', 0) == 0
                                     : file.rfind(point, 0) == 0 && (file.size() == point.size() || file[point.size()] == '/');
    if (inside && (!best || point.size() >= best->mount_point.size())) best = &mount;
  }
  return best;
}

class Resolver {
 public:
  Resolver(const std::vector<BlockEntry>& entries, const std::vector<Mount>& mounts)
      : entries_(entries), mounts_(mounts) {}

  const BlockEntry* by_name(const std::string& name) const {
    for (const auto& entry : entries_)
      if (entry.name == name) return &entry;
    return nullptr;
  }

  // The device of a mount: by its number, or (btrfs and others give an anonymous number) by
  // the source path.
  const BlockEntry* of_mount(const Mount& mount) const {
    if (mount.number.rfind("0:", 0) != 0) {
      for (const auto& entry : entries_)
        if (entry.number == mount.number) return &entry;
    }
    return find_entry(entries_, mount.source);
  }

  // Every device the given one is built on, itself included: its disk, the devices under it
  // (slaves, and the devices that name it as a holder), and with through_files, for a loop
  // device, the device whose filesystem holds its backing file.
  std::vector<const BlockEntry*> below(const BlockEntry& start, bool through_files) const {
    std::vector<const BlockEntry*> seen;
    std::deque<const BlockEntry*> todo{&start};
    while (!todo.empty()) {
      const BlockEntry* entry = todo.front();
      todo.pop_front();
      if (!entry || std::find(seen.begin(), seen.end(), entry) != seen.end()) continue;
      seen.push_back(entry);
      if (!entry->disk.empty()) todo.push_back(by_name(entry->disk));
      for (const auto& slave : entry->slaves) todo.push_back(by_name(slave));
      for (const auto& other : entries_)
        for (const auto& holder : other.holders)
          if (holder == entry->name) todo.push_back(&other);
      if (through_files && !entry->backing_file.empty()) {
        if (const Mount* mount = mount_holding(mounts_, entry->backing_file)) todo.push_back(of_mount(*mount));
      }
    }
    return seen;
  }

  const std::vector<BlockEntry>& entries() const { return entries_; }

 private:
  const std::vector<BlockEntry>& entries_;
  const std::vector<Mount>& mounts_;
};

void add_names(std::set<std::string>& set, const BlockEntry& entry) {
  set.insert(entry.node());
  set.insert(entry.listed_node());
}

std::string read_whole(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

SystemDisks find_system_disks(const std::string& mountinfo, const std::string& swaps,
                              const std::vector<BlockEntry>& block_devices) {
  const auto mounts = parse_mountinfo(mountinfo);
  const Resolver resolve(block_devices, mounts);

  std::vector<const BlockEntry*> holding;
  for (const auto& mount : mounts)
    if (is_system_mount_point(mount.mount_point)) holding.push_back(resolve.of_mount(mount));

  for (const SwapArea& area : swap_areas_of(swaps)) {
    if (area.file) {
      // A swap file keeps the filesystem that holds it busy.
      if (const Mount* mount = mount_holding(mounts, area.name)) holding.push_back(resolve.of_mount(*mount));
    } else {
      holding.push_back(find_entry(block_devices, area.name));
    }
  }

  SystemDisks result;
  for (const BlockEntry* entry : holding) {
    if (!entry) continue;
    add_names(result.holding, *entry);
    for (const BlockEntry* under : resolve.below(*entry, true))
      if (under->disk.empty()) add_names(result.disks, *under);
  }
  // A partition of a system disk, and a device built on one (a logical volume next to the
  // root volume), lives on it; a loop device whose image file merely lies there does not: it
  // can be written without harm to the system.
  for (const auto& entry : block_devices) {
    for (const BlockEntry* under : resolve.below(entry, false)) {
      if (under->disk.empty() && result.is_system_disk(under->node())) {
        add_names(result.on_disks, entry);
        break;
      }
    }
  }
  return result;
}

SystemDisks read_system_disks(const std::vector<BlockEntry>& block_devices) {
  return find_system_disks(read_whole("/proc/self/mountinfo"), read_whole("/proc/swaps"), block_devices);
}

SystemDisks read_system_disks() { return read_system_disks(read_block_sysfs()); }

}  // namespace kelvari
