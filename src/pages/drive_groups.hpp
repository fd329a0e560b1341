// The drive list as users see their drives: each drive a heading (its kind, model, size and
// partition table) with its rows below it in the drive's order, the partitions by where they
// start and the room no partition uses as rows of their own. The facts come from the scan and
// from each drive's partition table, read through libfdisk off the interface thread; the
// grouping itself is a plain function of them, so that a test can ask it of facts it wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "inventory/drive_scan.hpp"
#include "partitions/drive_layout.hpp"

namespace kelvari {

// What a drive's heading shows and its actions are offered by: the scan's facts of the drive and
// what its partition table says. Two headings with equal facts look and act the same.
struct HeadingFacts {
  DiskFacts disk;
  bool layout_read = false;  // its table was read (a drive that can hold one and does not hold a filesystem)
  TableType table = TableType::none;
  std::string table_name;  // libfdisk's name, for a table this program does not change
  std::size_t partitions = 0;
  int primaries_used = 0;          // MBR: the primary entries in use
  std::size_t max_partitions = 0;  // entries the table holds
  std::uint64_t free_bytes = 0;    // all the table's free room together

  bool operator==(const HeadingFacts&) const = default;
};

// The room at range on the drive: a row of its own, from which a partition can be made.
struct FreeSpaceFacts {
  HeadingFacts drive;
  FreeRange range;

  bool operator==(const FreeSpaceFacts&) const = default;
};

// A drive that can carry a partition table: a disk or a loop device, not one built on others
// (device-mapper, md), no optical drive, no memory.
bool can_hold_table(const DiskFacts& disk);
// Whether the scan reads the drive's table: one that can hold a table, holds no filesystem of its
// own and has a table (the kernel shows its partitions, or libblkid found one). Reading costs
// libfdisk a few milliseconds per drive; a drive without a table has no free space to show.
bool reads_layout(const DiskFacts& disk);

// The nodes of the drives whose tables a scan reads, and those tables (read_drive_layout, several
// drives at once); safe on a worker thread.
std::vector<std::string> layout_nodes(const std::vector<DiskFacts>& disks);
std::map<std::string, DriveLayout> read_layouts(const std::vector<std::string>& nodes);

// The drives whose partitions the kernel shows, by the kernel's list alone: their tables can be
// read while the scan reads the signatures.
std::vector<std::string> partitioned_drives(const std::vector<BlockEntry>& entries);

struct DriveGroup {
  HeadingFacts drive;
  // The rows under the heading in the drive's order: a device row (an index into the rows
  // grouped) or a free range.
  struct Item {
    std::optional<std::size_t> row;
    std::optional<FreeRange> free;
  };
  std::vector<Item> items;
};

// The rows grouped by drive, the drives in the order of disks; a row whose drive is not among
// them gets a heading of its own. A free range is listed only where the table was read.
std::vector<DriveGroup> group_drives(const std::vector<DiskFacts>& disks, const std::vector<ScannedDrive>& rows,
                                     const std::map<std::string, DriveLayout>& layouts);

}  // namespace kelvari
