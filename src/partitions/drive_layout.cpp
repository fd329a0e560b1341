// The layout is read from a context that is either read-only (a look at the drive) or the one a
// change holds open for writing (to check the change against what is on the drive right then).
#include "partitions/drive_layout.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "core/devices.hpp"
#include "inventory/block_sysfs.hpp"
#include "partitions/fdisk_handle.hpp"

namespace kelvari {

namespace {

// Iterators are freed, not unreferenced, so FdiskDeleter has no overload for them.
struct IterDeleter {
  void operator()(fdisk_iter* iter) const { fdisk_free_iter(iter); }
};

// With a step of 1 MiB, 1048577 becomes 2097152, while 1048576 stays as it is. The step must not
// be 0.
std::uint64_t round_up(std::uint64_t value, std::uint64_t step) { return (value + step - 1) / step * step; }

}  // namespace

// Copies everything out of the context as plain values in bytes, so the result stays usable after
// the context is gone. Without a label it returns early, with the size known but no partitions and
// no free ranges: a blank drive offers no room until it has a table.
DriveLayout layout_of(fdisk_context* context, const std::string& disk_node) {
  DriveLayout layout;
  layout.node = disk_node;
  layout.read = DriveLayout::Read::ok;
  layout.sector_size = static_cast<unsigned>(fdisk_get_sector_size(context));
  const std::uint64_t sector = layout.sector_size;
  layout.size = fdisk_get_nsectors(context) * sector;
  if (const char* collision = fdisk_get_collision(context)) layout.collision = collision;
  if (!fdisk_has_label(context)) return layout;

  layout.table = fdisk_is_label(context, GPT) ? TableType::gpt
                 : fdisk_is_label(context, DOS) ? TableType::mbr
                                                : TableType::other;
  if (const fdisk_label* label = fdisk_get_label(context, nullptr))
    if (const char* name = fdisk_label_get_name(label)) layout.table_name = name;
  // The library allocates this string and the caller frees it; free() accepts the null left by a
  // failure.
  char* id = nullptr;
  if (fdisk_get_disklabel_id(context, &id) == 0 && id) layout.table_id = id;
  std::free(id);
  layout.max_partitions = fdisk_get_npartitions(context);
  if (layout.table == TableType::mbr) layout.max_partitions = 4;

  const std::unique_ptr<fdisk_iter, IterDeleter> iter(fdisk_new_iter(FDISK_ITER_FORWARD));
  fdisk_table* raw = nullptr;
  if (fdisk_get_partitions(context, &raw) == 0 && iter) {
    const FdiskPtr<fdisk_table> table(raw);
    fdisk_partition* partition = nullptr;
    while (fdisk_table_next_partition(table.get(), iter.get(), &partition) == 0) {
      // An entry without a number or a start cannot be placed on the drive.
      if (!fdisk_partition_has_partno(partition) || !fdisk_partition_has_start(partition)) continue;
      LayoutPartition entry;
      // libfdisk counts from 0 and the kernel from 1. Callers that hand a number back to the
      // library subtract 1 again.
      entry.number = static_cast<int>(fdisk_partition_get_partno(partition)) + 1;
      // Sectors become bytes: start 2048 with 512-byte sectors gives 1048576.
      entry.start = fdisk_partition_get_start(partition) * sector;
      entry.size = fdisk_partition_has_size(partition) ? fdisk_partition_get_size(partition) * sector : 0;
      if (const fdisk_parttype* type = fdisk_partition_get_type(partition)) {
        if (layout.table == TableType::gpt) {
          if (const char* guid = fdisk_parttype_get_string(type)) entry.type_guid = guid;
        } else {
          entry.type_code = fdisk_parttype_get_code(type);
        }
        if (const char* name = fdisk_parttype_get_name(type)) entry.type_name = name;
      }
      if (layout.table == TableType::gpt)
        if (const char* name = fdisk_partition_get_name(partition)) entry.name = name;
      entry.container = fdisk_partition_is_container(partition) == 1;
      entry.logical = fdisk_partition_is_nested(partition) == 1;
      entry.node = partition_node(disk_node, entry.number);
      layout.partitions.push_back(std::move(entry));
    }
  }
  // Only the partitions are sorted by number; the free ranges below keep the library's order.
  std::sort(layout.partitions.begin(), layout.partitions.end(),
            [](const LayoutPartition& a, const LayoutPartition& b) { return a.number < b.number; });

  // The table this pointed to was freed at the end of the block above. Null makes the library
  // allocate a new one instead of filling the freed one.
  raw = nullptr;
  if (layout.table != TableType::other && fdisk_get_freespaces(context, &raw) == 0 && iter) {
    const FdiskPtr<fdisk_table> table(raw);
    // The loop over the partitions left the iterator at its end.
    fdisk_reset_iter(iter.get(), FDISK_ITER_FORWARD);
    fdisk_partition* space = nullptr;
    while (fdisk_table_next_partition(table.get(), iter.get(), &space) == 0) {
      if (!fdisk_partition_has_start(space) || !fdisk_partition_has_size(space)) continue;
      const std::uint64_t start = fdisk_partition_get_start(space) * sector;
      const std::uint64_t end = start + fdisk_partition_get_size(space) * sector;
      // libfdisk aligns to its grain, which is 1 MiB unless the drive asks for more; a start
      // that is not on a whole MiB all the same is moved up to one.
      const std::uint64_t aligned = round_up(start, mib);
      // The order of the tests matters, as end - aligned would wrap around when the rounded start
      // passes the end. A gap from 1.5 to 4 MiB becomes 2 MiB at 2 MiB; one from 17408 bytes to 1
      // MiB rounds up to its own end and is dropped.
      if (aligned >= end || end - aligned < mib) continue;
      layout.free.push_back({aligned, end - aligned, fdisk_partition_is_nested(space) == 1});
      layout.free_bytes += end - aligned;
    }
  }
  return layout;
}

// Every other name, the empty one included, gets the Linux type.
std::string gpt_type_for(const std::string& filesystem) {
  if (filesystem == "vfat" || filesystem == "exfat" || filesystem == "ntfs") return gpt_type::basic_data;
  return gpt_type::linux_filesystem;
}

unsigned mbr_type_for(const std::string& filesystem) {
  if (filesystem == "vfat") return mbr_type::fat32_lba;
  if (filesystem == "exfat" || filesystem == "ntfs") return mbr_type::ntfs_exfat;
  return mbr_type::linux_filesystem;
}

// The pointer leads into the vector, so it is valid only while this layout lives and its
// partitions are not changed.
const LayoutPartition* DriveLayout::partition(int number) const {
  for (const auto& entry : partitions)
    if (entry.number == number) return &entry;
  return nullptr;
}

// With primaries 1 and 2, an extended partition 3 and logical ones 5 and 6, the result is 3.
int DriveLayout::primaries_used() const {
  int used = 0;
  for (const auto& entry : partitions)
    if (!entry.logical) ++used;
  return used;
}

// Matches the rounded start exactly, so a start must come from a layout. create_partition() looks
// it up again on the held drive, and a range that has since moved is refused.
const FreeRange* DriveLayout::free_range_at(std::uint64_t start) const {
  for (const auto& range : free)
    if (range.start == start) return &range;
  return nullptr;
}

DriveLayout read_drive_layout(const std::string& node) {
  DriveLayout layout;
  layout.node = node;
  if (!is_block_device(node)) return layout;
  FdiskContext context;
  const int rc = context.open_read_only(node);
  if (rc != 0) {
    layout.read = DriveLayout::Read::unreadable;
    // The library returns negative errno values; the layout keeps them positive.
    layout.error = -rc;
    return layout;
  }
  return layout_of(context.get(), node);
}

}  // namespace kelvari
