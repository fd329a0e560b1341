#include "inventory/blank_devices.hpp"

#include <algorithm>

namespace kelvari {

namespace {

// An extended partition's entry spans one or two sectors; nothing a filesystem fits in is
// that small.
constexpr std::uint64_t smallest_sectors = 2048;  // 1 MiB

bool memory_backed(const std::string& name) { return name.rfind("ram", 0) == 0 || name.rfind("zram", 0) == 0; }

}  // namespace

std::vector<std::string> blank_devices(const std::vector<BlockEntry>& block_devices,
                                       const std::set<std::string>& reported_numbers) {
  std::vector<std::string> blank;
  for (const auto& entry : block_devices) {
    if (reported_numbers.count(entry.number) || entry.sectors < smallest_sectors) continue;
    if (entry.hidden || !entry.holders.empty() || memory_backed(entry.name)) continue;
    const bool partitioned = std::any_of(block_devices.begin(), block_devices.end(),
                                         [&](const BlockEntry& other) { return other.disk == entry.name; });
    if (partitioned) continue;
    // Named as libblkid names such devices elsewhere in the list.
    blank.push_back(entry.listed_node());
  }
  return blank;
}

}  // namespace kelvari
