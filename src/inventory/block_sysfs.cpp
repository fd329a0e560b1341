/*
 * Builds the list of block devices from small text files under sysfs and answers lookups on it.
 * read_block_sysfs goes through the names in class/block, fills one entry for each from its
 * attributes and sorts the result by device number. Whatever cannot be read becomes an empty
 * string, an empty list or a fallback number, so a device that vanishes during the scan leaves a
 * sparse entry instead of ending it. find_entry searches such a list without touching the system,
 * while device_number asks the device node itself.
 */
#include "inventory/block_sysfs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <string_view>
#include <tuple>

namespace kelvari {

namespace fs = std::filesystem;

namespace {

// The first line of a sysfs attribute; empty when it cannot be read. A list of a hundred
// devices asks for about a thousand of them, so each is one open and one read.
std::string attribute(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  char buffer[4096];
  ssize_t got;
  do {
    got = ::read(fd, buffer, sizeof buffer);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  if (got <= 0) return "";
  const std::string_view text(buffer, static_cast<std::size_t>(got));
  return std::string(text.substr(0, text.find('\n')));
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code error;
  // The error_code forms keep a missing directory from throwing: the loop ends and the names found
  // so far are returned, none if it could not be opened.
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A decimal number at the start of text; `fallback` when there is none.
std::uint64_t leading_number(std::string_view text, std::uint64_t fallback) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing stops at the first non-digit, so "17 x" gives 17; a number too large for 64 bits also
  // gives the fallback.
  return error == std::errc() && end != text.data() ? value : fallback;
}

// "8:17" as numbers, for ordering; an unreadable number sorts last.
std::tuple<std::uint64_t, std::uint64_t> number_key(const std::string& number) {
  const auto colon = number.find(':');
  if (colon == std::string::npos) return {~0ull, ~0ull};
  return {leading_number(std::string_view(number).substr(0, colon), ~0ull),
          leading_number(std::string_view(number).substr(colon + 1), ~0ull)};
}

}  // namespace

std::vector<BlockEntry> read_block_sysfs(const std::string& sys) {
  std::vector<BlockEntry> entries;
  const fs::path class_dir = fs::path(sys) / "class/block";
  for (const auto& name : names_in(class_dir)) {
    const fs::path dir = class_dir / name;
    BlockEntry entry;
    entry.name = name;
    entry.number = attribute(dir / "dev");
    entry.sectors = leading_number(attribute(dir / "size"), 0);
    if (entry.sectors == 0) {
      entries.push_back(std::move(entry));
      continue;
    }
    std::error_code error;
    // A partition's directory lies inside its disk's directory.
    if (fs::exists(dir / "partition", error)) {
      // The entry in class/block is a symbolic link, so it is resolved first: .../block/sda/sda1
      // has the parent sda.
      const fs::path real = fs::canonical(dir, error);
      if (!error) entry.disk = real.parent_path().filename().string();
    }
    entry.slaves = names_in(dir / "slaves");
    entry.holders = names_in(dir / "holders");
    entry.backing_file = attribute(dir / "loop/backing_file");
    entry.mapper_name = attribute(dir / "dm/name");
    entry.hidden = attribute(dir / "hidden") == "1";
    entry.sequence = attribute(dir / "diskseq");
    entries.push_back(std::move(entry));
  }
  // Compared as numbers, 8:2 comes before 8:10, which text order would reverse. Equal keys keep
  // the name order from names_in.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const BlockEntry& a, const BlockEntry& b) { return number_key(a.number) < number_key(b.number); });
  return entries;
}

const BlockEntry* find_entry(const std::vector<BlockEntry>& entries, const std::string& device) {
  const std::string mapper = "/dev/mapper/";
  const bool mapped = device.rfind(mapper, 0) == 0;
  const std::string name = mapped ? device.substr(mapper.size()) : device.rfind("/dev/", 0) == 0 ? device.substr(5) : "";
  // An empty name must stop here: "/dev/mapper/" alone would otherwise match the first entry
  // without a mapper name.
  if (name.empty()) return nullptr;
  for (const auto& entry : entries)
    if (mapped ? entry.mapper_name == name : entry.name == name) return &entry;
  return nullptr;
}

std::string device_number(const std::string& device) {
  struct stat info {};
  if (::stat(device.c_str(), &info) != 0 || !S_ISBLK(info.st_mode)) return "";
  // st_rdev is the device the node stands for; st_dev would be the filesystem holding the node.
  return std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev));
}

}  // namespace kelvari
