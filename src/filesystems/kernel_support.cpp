/*
 * Gathers filesystem names into one set from three lists: the kernel's own in /proc, then
 * modules.dep and modules.builtin under one modules directory. Each list only adds, so a name met
 * twice is kept once. A separate lookup tests for mount.TYPE programs on disk and shares nothing
 * with the set.
 */
#include "filesystems/kernel_support.hpp"

#include <sys/utsname.h>

#include <filesystem>

#include "core/lines.hpp"

namespace kelvari {

std::set<std::string> kernel_filesystems(const std::string& proc_filesystems, const std::string& modules_dir) {
  std::set<std::string> types;
  // "nodev\tsysfs" or "\text4": the type is the last field.
  for_each_line(proc_filesystems, [&](const std::string& line) {
    const auto end = line.find_last_not_of(" \t");
    if (end == std::string::npos) return true;
    // Searching back from end passes over trailing blanks: in "\text4" start is 0 and end is 4, so
    // the four characters from 1 are taken.
    const auto start = line.find_last_of(" \t", end);
    types.insert(line.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1));
    return true;
  });
  std::string dir = modules_dir;
  if (dir.empty()) {
    struct utsname name {};
    if (::uname(&name) != 0) return types;
    dir = std::string("/lib/modules/") + name.release;
  }
  for (const char* list : {"/modules.dep", "/modules.builtin"}) {
    for_each_line(dir + list, [&](const std::string& line) {
      const std::string prefix = "kernel/fs/";
      if (line.rfind(prefix, 0) != 0 || line.rfind("kernel/fs/nls/", 0) == 0) return true;
      // modules.dep puts a module's dependencies after a colon, and they are cut off here;
      // modules.builtin has no colon, so find gives npos and the whole line stays.
      const std::string path = line.substr(0, line.find(':'));
      // kernel/fs/ntfs3/ntfs3.ko.zst: the module's file name, and its folder's.
      const std::string file = path.substr(path.rfind('/') + 1);
      const std::size_t ko = file.find(".ko");
      if (ko != std::string::npos && ko > 0) types.insert(file.substr(0, ko));
      const std::size_t folder_end = path.find('/', prefix.size());
      if (folder_end != std::string::npos) types.insert(path.substr(prefix.size(), folder_end - prefix.size()));
      return true;
    });
  }
  return types;
}

bool have_mount_helper(const std::string& type) {
  std::error_code ignored;
  // An error from exists counts as no helper in that folder, and the search goes on.
  for (const char* dir : {"/sbin/", "/usr/sbin/", "/usr/local/sbin/"})
    if (std::filesystem::exists(std::string(dir) + "mount." + type, ignored)) return true;
  return false;
}

}  // namespace kelvari
