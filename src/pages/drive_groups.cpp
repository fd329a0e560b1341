/*
 * Turns the scan's disks and device rows into headings with their rows and free ranges in order of
 * position. layout_nodes, or partitioned_drives from the kernel's entries alone, picks the nodes
 * to read; read_layouts reads them on several threads into a map keyed by node; group_drives then
 * joins disks, rows and that map by the same node strings. No state is kept between the calls.
 */
#include "pages/drive_groups.hpp"

#include <algorithm>
#include <limits>
#include <thread>
#include <tuple>
#include <unordered_map>

namespace kelvari {

namespace {

// Reading a table is mostly waiting for the drive: several at once, as the signatures are read.
constexpr std::size_t most_at_once = 8;

}  // namespace

bool can_hold_table(const DiskFacts& disk) {
  return (disk.nature == DeviceNature::drive || disk.nature == DeviceNature::loop) && disk.built_on.empty();
}

// A filesystem on the whole device outweighs the signs of a table: with whole_filesystem set the
// answer is no, even when table_signature is filled.
bool reads_layout(const DiskFacts& disk) {
  return can_hold_table(disk) && !disk.whole_filesystem && (disk.partitioned || !disk.table_signature.empty());
}

std::vector<std::string> partitioned_drives(const std::vector<BlockEntry>& entries) {
  // Gathered in a pass of its own, so that a drive listed before its partitions is still
  // recognised.
  std::unordered_map<std::string, bool> partitioned;
  for (const auto& entry : entries)
    if (entry.is_partition()) partitioned[entry.disk] = true;
  std::vector<std::string> nodes;
  for (const auto& entry : entries) {
    const bool holds = entry.nature == DeviceNature::drive || entry.nature == DeviceNature::loop;
    if (!entry.is_partition() && !entry.hidden && entry.sectors > 0 && holds && entry.slaves.empty() &&
        partitioned.count(entry.name))
      nodes.push_back(entry.listed_node());
  }
  return nodes;
}

std::vector<std::string> layout_nodes(const std::vector<DiskFacts>& disks) {
  std::vector<std::string> nodes;
  for (const auto& disk : disks)
    if (reads_layout(disk)) nodes.push_back(disk.node);
  return nodes;
}

std::map<std::string, DriveLayout> read_layouts(const std::vector<std::string>& nodes) {
  std::vector<DriveLayout> layouts(nodes.size());
  // With 10 nodes there are 8 readers: reader 0 reads nodes 0 and 8, reader 1 nodes 1 and 9. Each
  // slot of layouts is written by one thread, so they need no lock. Without nodes no thread
  // starts, and the step of 0 is never used.
  const std::size_t readers = std::min(most_at_once, nodes.size());
  {
    std::vector<std::jthread> helpers;  // joined when the block ends
    for (std::size_t r = 0; r < readers; ++r)
      helpers.emplace_back([&, r] {
        for (std::size_t i = r; i < nodes.size(); i += readers) layouts[i] = read_drive_layout(nodes[i]);
      });
  }
  std::map<std::string, DriveLayout> by_node;
  for (std::size_t i = 0; i < nodes.size(); ++i) by_node.emplace(nodes[i], std::move(layouts[i]));
  return by_node;
}

std::vector<DriveGroup> group_drives(const std::vector<DiskFacts>& disks, const std::vector<ScannedDrive>& rows,
                                     const std::map<std::string, DriveLayout>& layouts) {
  std::vector<DriveGroup> groups;
  std::unordered_map<std::string, std::size_t> group_of;
  for (const auto& disk : disks) {
    DriveGroup group;
    group.drive.disk = disk;
    if (const auto layout = layouts.find(disk.node); layout != layouts.end() && layout->second.ok()) {
      const DriveLayout& read = layout->second;
      group.drive.layout_read = true;
      group.drive.table = read.table;
      group.drive.table_name = read.table_name;
      group.drive.partitions = read.partitions.size();
      group.drive.primaries_used = read.primaries_used();
      group.drive.max_partitions = read.max_partitions;
      group.drive.free_bytes = read.free_bytes;
    }
    group_of.emplace(disk.node, groups.size());
    groups.push_back(std::move(group));
  }

  // Each item's place on its drive: the whole device first, then by start (a partition the
  // table does not list by its number, after those it does).
  using Place = std::tuple<int, std::uint64_t, int>;
  // Runs parallel to groups: placed[g] collects the items of groups[g], so both must grow together
  // below.
  std::vector<std::vector<std::pair<Place, DriveGroup::Item>>> placed(groups.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const RowFacts& facts = rows[i].facts;
    auto found = group_of.find(facts.drive);
    if (found == group_of.end()) {
      DriveGroup group;
      group.drive.disk.node = facts.drive;
      group.drive.disk.kind = facts.kind;
      group.drive.disk.on_system_disk = facts.on_system_disk;
      group.drive.disk.nature = DeviceNature::drive;
      found = group_of.emplace(facts.drive, groups.size()).first;
      groups.push_back(std::move(group));
      placed.emplace_back();
    }
    Place place{0, 0, 0};
    if (facts.partition_number > 0) {
      // Counts as unlisted until the layout gives a start. Partition 1 at 2048, free room at 4096
      // and an unlisted partition 7 sort as {1, 2048, 1}, {1, 4096, 0}, {2, max, 7}.
      place = {2, std::numeric_limits<std::uint64_t>::max(), facts.partition_number};
      if (const auto layout = layouts.find(facts.drive); layout != layouts.end())
        if (const LayoutPartition* partition = layout->second.partition(facts.partition_number))
          place = {1, partition->start, facts.partition_number};
    }
    placed[found->second].push_back({place, DriveGroup::Item{i, std::nullopt}});
  }
  for (std::size_t g = 0; g < groups.size(); ++g) {
    // layout_read is set only where layouts has the node, so at() finds its key; a heading made
    // from a row alone is skipped.
    if (!groups[g].drive.layout_read) continue;
    for (const FreeRange& range : layouts.at(groups[g].drive.disk.node).free)
      placed[g].push_back({Place{1, range.start, 0}, DriveGroup::Item{std::nullopt, range}});
  }
  for (std::size_t g = 0; g < groups.size(); ++g) {
    // Compares the places alone, as an Item has no order of its own; equal places keep the order
    // they were added in.
    std::stable_sort(placed[g].begin(), placed[g].end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [place, item] : placed[g]) groups[g].items.push_back(std::move(item));
  }
  return groups;
}

}  // namespace kelvari
