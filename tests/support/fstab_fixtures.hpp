// Fixtures for the fstab tests: an /etc that runs out of space while Kelvari writes, and the
// test's fstab read back the way mount -a reads it.
#pragma once

#include <string>
#include <vector>

namespace kelvari::test {

// A small tmpfs mounted on /etc in the test's private namespace (on top of whatever is there,
// usually a PrivateFstab), holding /etc/fstab with the given content and a filler file that
// leaves exactly free_pages pages of 4096 bytes free. Writing more than that fails with ENOSPC,
// part-way through when the free pages take only part of the data. Unmounted when it goes.
class TinyEtc {
 public:
  TinyEtc(const std::string& fstab_content, int free_pages);
  ~TinyEtc();
  TinyEtc(const TinyEtc&) = delete;
  TinyEtc& operator=(const TinyEtc&) = delete;
};

struct TabEntry {
  std::string source, target, fstype, options;
  int freq = 0, passno = 0;
};

// The entries of the file as libmount parses them for mount -a, escapes decoded.
std::vector<TabEntry> libmount_entries(const std::string& tab_file);

// The names in dir that begin with prefix.
std::vector<std::string> files_starting_with(const std::string& dir, const std::string& prefix);

}  // namespace kelvari::test
