// Reading back what a format made on a test's own loop device: the filesystem type and label
// straight from the device (libblkid's low-level probe, no cache), the filesystem's own checker
// in its read-only mode, and the partition table as parted sees it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "filesystems/filesystems.hpp"
#include "support/environment.hpp"
#include "support/stand_ins.hpp"

namespace kelvari {
// Test cases over the filesystem table print as the type's id.
inline void PrintTo(const Filesystem& filesystem, std::ostream* os) { *os << filesystem.id; }
}  // namespace kelvari

namespace kelvari::test {

struct FilesystemTags {
  int status = 0;      // blkid_do_safeprobe: 0 found, 1 nothing, -2 ambivalent (old signatures left)
  std::string type;    // TYPE, empty when none
  std::string label;   // LABEL, empty when none
};
FilesystemTags probe_filesystem(const std::string& node);

// Exit status of the filesystem table's read-only check for the type on node (0 = clean): the
// check the program itself runs.
int check_filesystem(const std::string& type, const std::string& node);

// Skips the calling test, naming the tool, when the filesystem's mkfs or checker is missing.
#define KELVARI_REQUIRE_FILESYSTEM_TOOLS(filesystem)                  \
  do {                                                                \
    KELVARI_REQUIRE_TOOL(std::string((filesystem).mkfs));             \
    KELVARI_REQUIRE_TOOL(std::string((filesystem).check.front()));    \
  } while (0)

// shred reports every five seconds, so a real one on a loop device in memory ends before its
// first percentage. This stand-in writes nothing and reports like shred on a slow drive: 20%,
// 40%, ... 100%, one every 200 ms, and ends 200 ms after the last, as shred waits for the drive
// to take what it wrote. With a gate, the percentages start only once the file exists (20 s at
// most), so that a test can watch from a moment of its choosing.
void stand_in_slow_shred(StandIns& tools, const std::string& gate = {});

struct PartitionTable {
  std::string type;                 // "gpt", "msdos", ... or empty
  std::vector<std::string> entries; // parted's machine-readable line of each partition
};
PartitionTable read_partition_table(const std::string& device);

// Every byte of the device from offset on, for length bytes.
std::string read_device(const std::string& node, std::size_t offset, std::size_t length);

}  // namespace kelvari::test
