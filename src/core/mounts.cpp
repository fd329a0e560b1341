#include "core/mounts.hpp"

#include <libmount/libmount.h>

#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>

namespace kelvari {

namespace {

// A string that libmount allocated for the caller.
std::string taken(char* text) {
  if (!text) throw std::bad_alloc();
  std::string copy = text;
  std::free(text);
  return copy;
}

// The first mount, in the table's order, whose source is the device. Without a cache libmount
// compares the source paths as they stand (a trailing slash aside), so a longer name that
// begins with the device's is another device.
libmnt_fs* mount_of(libmnt_table* table, const std::string& device) {
  if (!table || device.empty()) return nullptr;
  return mnt_table_find_source(table, device.c_str(), MNT_ITER_FORWARD);
}

}  // namespace

MountTable::MountTable(const std::string& path)
    : table_(mnt_new_table_from_file(path.c_str()), [](libmnt_table* table) { mnt_unref_table(table); }) {}

bool MountTable::is_mounted(const std::string& device) const { return mount_of(table_.get(), device) != nullptr; }

std::string MountTable::mount_point(const std::string& device) const {
  libmnt_fs* fs = mount_of(table_.get(), device);
  const char* target = fs ? mnt_fs_get_target(fs) : nullptr;
  return target ? target : "";
}

std::optional<MountTable::Mount> MountTable::top_mount_at(const std::string& target) const {
  if (!table_ || target.empty()) return std::nullopt;
  libmnt_fs* fs = mnt_table_find_target(table_.get(), target.c_str(), MNT_ITER_BACKWARD);
  if (!fs) return std::nullopt;
  const char* source = mnt_fs_get_source(fs);
  return Mount{mnt_fs_get_id(fs), mnt_fs_get_devno(fs), source ? source : ""};
}

std::vector<SwapArea> swap_areas_of(const std::string& swaps_text) {
  // "Filename Type Size Used Priority", then one line per active area.
  std::vector<SwapArea> areas;
  std::istringstream in(swaps_text);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name, type;
    if (fields >> name >> type) areas.push_back({unescape_fstab_field(name), type == "file"});
  }
  return areas;
}

std::vector<SwapArea> active_swap_areas(const std::string& swaps) {
  std::ifstream in(swaps);
  std::ostringstream text;
  text << in.rdbuf();
  return swap_areas_of(text.str());
}

bool is_mounted(const std::string& device) { return MountTable().is_mounted(device); }

std::string find_mount_point(const std::string& device) { return MountTable().mount_point(device); }

// Both give no string at all for an empty one.
std::string escape_fstab_field(const std::string& text) { return text.empty() ? text : taken(mnt_mangle(text.c_str())); }

std::string unescape_fstab_field(const std::string& field) {
  return field.empty() ? field : taken(mnt_unmangle(field.c_str()));
}

}  // namespace kelvari
