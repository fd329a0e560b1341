// A drive's partition table as sfdisk reads it (sfdisk --json), for the tests that check what
// the program wrote with a reader other than its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvari::test {

struct SfdiskPartition {
  std::string node;
  std::uint64_t start = 0, size = 0;  // in sectors
  std::string type, name;
};

struct SfdiskTable {
  std::string label;  // "gpt", "dos", or empty without a table
  std::vector<SfdiskPartition> partitions;
};

SfdiskTable sfdisk_table(const std::string& node);

}  // namespace kelvari::test
