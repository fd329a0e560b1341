// The drive list's rebuild: every row and record is thrown away, then libblkid is asked for
// every block device, and each device but a swap area gets its record and its row in the same
// step, so partitions[i] always describes the i-th row. Nothing is kept from one scan to the next.
#include <blkid/blkid.h>

#include <cstdlib>
#include <memory>

#include "app/main_window.hpp"
#include "app/mounts.hpp"
#include "app/texts.hpp"
#include "inventory/drive_row.hpp"

namespace kelvari {

namespace {

// A tag value that libblkid allocated for the caller.
using TagValue = std::unique_ptr<char, decltype(&std::free)>;

TagValue tag_value(blkid_cache cache, const char* tag, const char* device) {
  return TagValue(blkid_get_tag_value(cache, tag, device), &std::free);
}

}  // namespace

void KelvariWindow::scan_disks() {
  while (auto* child = drive_list.get_first_child()) drive_list.remove(*child);
  partitions.clear();

  blkid_cache cache = nullptr;
  blkid_get_cache(&cache, nullptr);  // the default cache file
  if (!cache) return;
  blkid_probe_all(cache);
  blkid_dev_iterate iterator = blkid_dev_iterate_begin(cache);
  blkid_dev dev = nullptr;
  while (iterator && blkid_dev_next(iterator, &dev) == 0) {
    // The name is copied first: looking a tag up re-checks the device, and libblkid frees the
    // device together with its name when the device has gone since the cache was written (a
    // detached loop device, a removed stick). Such a device gets no row.
    const std::string name = blkid_dev_devname(dev);
    if (!blkid_verify(cache, dev)) continue;
    const TagValue type = tag_value(cache, "TYPE", name.c_str());
    const TagValue uuid = tag_value(cache, "UUID", name.c_str());
    const TagValue label = tag_value(cache, "LABEL", name.c_str());
    Partition record;
    record.fs_type = type ? type.get() : tr("Unformatiert", "Unformatted");
    if (record.fs_type == "swap") continue;
    record.device = name;
    record.uuid = uuid ? uuid.get() : "";
    record.label = label ? label.get() : "";
    record.in_fstab = uuid_in_fstab(record.uuid);
    record.mounted = is_mounted(record.device);
    append_drive_row(*this, record, type != nullptr);
    partitions.push_back(record);
  }
  blkid_dev_iterate_end(iterator);
  blkid_put_cache(cache);
}

}  // namespace kelvari
