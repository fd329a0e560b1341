#include "support/fstab_fixtures.hpp"

#include <dirent.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "core/command.hpp"
#include "support/environment.hpp"
#include "support/loop_device.hpp"

namespace kelvari::test {

namespace {

constexpr long page = 4096;

long pages_for(std::size_t bytes) { return static_cast<long>((bytes + page - 1) / page); }

// findmnt --raw writes every space, tab, line feed and backslash of a field as \xHH.
std::string decode_raw(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] == 'x') {
      out += static_cast<char>(std::stoi(field.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

}  // namespace

TinyEtc::TinyEtc(const std::string& fstab_content, int free_pages) {
  if (!in_private_mount_namespace()) throw std::runtime_error("refusing to mount on /etc outside a private namespace");
  const long used = pages_for(fstab_content.size());
  const long filler = 4;
  const std::string options = "size=" + std::to_string((used + filler + free_pages) * page) + ",mode=0755";
  if (mount("tmpfs", "/etc", "tmpfs", 0, options.c_str()) != 0)
    throw std::runtime_error("cannot mount a small tmpfs on /etc");
  write_file("/etc/fstab", fstab_content);
  write_file("/etc/filler", std::string(static_cast<std::size_t>(filler * page), 'x'));
  struct statvfs info {};
  if (statvfs("/etc", &info) != 0 || static_cast<long>(info.f_bavail) != free_pages) {
    umount2("/etc", MNT_DETACH);
    throw std::runtime_error("the small /etc does not have " + std::to_string(free_pages) + " free pages");
  }
}

TinyEtc::~TinyEtc() { umount2("/etc", MNT_DETACH); }

std::vector<FindmntEntry> findmnt_entries(const std::string& tab_file) {
  const std::string out = output_of(Command("findmnt").arg("--tab-file").arg(tab_file).arg("--raw")
                                        .arg("--noheadings").arg("--output")
                                        .arg("SOURCE,TARGET,FSTYPE,OPTIONS,FREQ,PASSNO").str());
  std::vector<FindmntEntry> entries;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    FindmntEntry e;
    fields >> e.source >> e.target >> e.fstype >> e.options >> e.freq >> e.passno;
    entries.push_back({decode_raw(e.source), decode_raw(e.target), e.fstype, e.options, e.freq, e.passno});
  }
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
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace kelvari::test
