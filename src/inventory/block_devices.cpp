// The libblkid side of a scan. libblkid keeps a cache file of what it found before and probes
// again only what may have changed; a fresh cache handle is taken for every scan, so nothing
// of the program's own survives from one scan to the next.
#include "inventory/block_devices.hpp"

#include <blkid/blkid.h>

#include <cstdlib>
#include <memory>

namespace kelvari {

namespace {

// A tag value that libblkid allocated for the caller.
using TagValue = std::unique_ptr<char, decltype(&std::free)>;

TagValue tag_value(blkid_cache cache, const char* tag, const std::string& device) {
  return TagValue(blkid_get_tag_value(cache, tag, device.c_str()), &std::free);
}

}  // namespace

void for_each_block_device(const std::function<void(const BlockDevice&)>& on_device) {
  blkid_cache cache = nullptr;
  blkid_get_cache(&cache, nullptr);  // the default cache file
  if (!cache) return;
  blkid_probe_all(cache);
  blkid_dev_iterate iterator = blkid_dev_iterate_begin(cache);
  blkid_dev dev = nullptr;
  while (iterator && blkid_dev_next(iterator, &dev) == 0) {
    BlockDevice device;
    // The name is copied first: looking a tag up re-checks the device, and libblkid frees the
    // device together with its name when the device has gone since the cache was written (a
    // detached loop device, a removed stick). Such a device is not reported.
    device.name = blkid_dev_devname(dev);
    if (!blkid_verify(cache, dev)) continue;
    const TagValue type = tag_value(cache, "TYPE", device.name);
    const TagValue uuid = tag_value(cache, "UUID", device.name);
    const TagValue label = tag_value(cache, "LABEL", device.name);
    const TagValue partuuid = tag_value(cache, "PARTUUID", device.name);
    const TagValue partlabel = tag_value(cache, "PARTLABEL", device.name);
    if (type) device.type = type.get();
    if (uuid) device.uuid = uuid.get();
    if (label) device.label = label.get();
    if (partuuid) device.partuuid = partuuid.get();
    if (partlabel) device.partlabel = partlabel.get();
    on_device(device);
  }
  blkid_dev_iterate_end(iterator);
  blkid_put_cache(cache);
}

}  // namespace kelvari
