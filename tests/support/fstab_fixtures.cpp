/*
 * Mounts a tmpfs on /etc whose size is worked out in whole pages, and reads tab files and
 * directories back as plain values. TinyEtc's constructor checks the namespace, mounts, writes
 * both files and then measures the free space, so a test starts with the exact amount or with an
 * exception.
 */
#include "support/fstab_fixtures.hpp"

#include <dirent.h>
#include <libmount/libmount.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <stdexcept>

#include "support/environment.hpp"

namespace kelvari::test {

namespace {

constexpr long page = 4096;

// Rounds up, because a file on tmpfs takes whole pages: 1 byte gives 1, 4097 bytes give 2, and 0
// bytes give 0.
long pages_for(std::size_t bytes) { return static_cast<long>((bytes + page - 1) / page); }

}  // namespace

TinyEtc::TinyEtc(const std::string& fstab_content, int free_pages) {
  if (!in_private_mount_namespace()) throw std::runtime_error("refusing to mount on /etc outside a private namespace");
  const long used = pages_for(fstab_content.size());
  const long filler = 4;
  // For 100 bytes of content and free_pages 2 this is (1 + 4 + 2) * 4096 = 28672 bytes.
  const std::string options = "size=" + std::to_string((used + filler + free_pages) * page) + ",mode=0755";
  if (mount("tmpfs", "/etc", "tmpfs", 0, options.c_str()) != 0)
    throw std::runtime_error("cannot mount a small tmpfs on /etc");
  write_file("/etc/fstab", fstab_content);
  write_file("/etc/filler", std::string(static_cast<std::size_t>(filler * page), 'x'));
  struct statvfs info {};
  if (statvfs("/etc", &info) != 0 || static_cast<long>(info.f_bavail) != free_pages) {
    // A constructor that throws runs no destructor, so the mount has to be undone here.
    umount2("/etc", MNT_DETACH);
    throw std::runtime_error("the small /etc does not have " + std::to_string(free_pages) + " free pages");
  }
}

TinyEtc::~TinyEtc() { umount2("/etc", MNT_DETACH); }

std::vector<TabEntry> libmount_entries(const std::string& tab_file) {
  std::vector<TabEntry> entries;
  libmnt_table* table = mnt_new_table_from_file(tab_file.c_str());
  if (!table) throw std::runtime_error("libmount cannot parse " + tab_file);
  libmnt_iter* iter = mnt_new_iter(MNT_ITER_FORWARD);
  libmnt_fs* fs = nullptr;
  // libmount returns null for a field it does not have, and a std::string must not be built from
  // null.
  const auto text = [](const char* value) { return std::string(value ? value : ""); };
  while (mnt_table_next_fs(table, iter, &fs) == 0)
    entries.push_back({text(mnt_fs_get_source(fs)), text(mnt_fs_get_target(fs)), text(mnt_fs_get_fstype(fs)),
                       text(mnt_fs_get_options(fs)), mnt_fs_get_freq(fs), mnt_fs_get_passno(fs)});
  mnt_free_iter(iter);
  mnt_unref_table(table);
  return entries;
}

std::vector<std::string> files_starting_with(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> names;
  if (DIR* handle = opendir(dir.c_str())) {
    while (auto* entry = readdir(handle)) {
      const std::string name = entry->d_name;
      if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    closedir(handle);
  }
  // readdir gives names in no particular order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace kelvari::test
