/*
 * Reads a device's tags through a new libblkid probe on each call. probe_fresh opens the device,
 * chooses what to look for, runs the probe and only then copies the values out; read_device_names
 * builds on it and keeps the node and four of the tags.
 */
#include "inventory/fresh_probe.hpp"

#include <blkid/blkid.h>

#include <memory>
#include <type_traits>

namespace kelvari {

namespace {

struct ProbeFree {
  void operator()(blkid_probe probe) const { blkid_free_probe(probe); }
};

std::string value_of(blkid_probe probe, const char* name) {
  const char* data = nullptr;
  // A tag the probe did not find becomes an empty string. Found text belongs to the probe, so it
  // is copied before ProbeFree releases it.
  if (blkid_probe_lookup_value(probe, name, &data, nullptr) != 0 || !data) return {};
  return data;
}

}  // namespace

std::optional<DeviceTags> probe_fresh(const std::string& device) {
  std::unique_ptr<std::remove_pointer_t<blkid_probe>, ProbeFree> probe(
      blkid_new_probe_from_filename(device.c_str()));
  if (!probe) return std::nullopt;
  blkid_probe_enable_superblocks(probe.get(), 1);
  blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_TYPE | BLKID_SUBLKS_UUID | BLKID_SUBLKS_LABEL);
  blkid_probe_enable_partitions(probe.get(), 1);
  // PART_ENTRY_UUID and PART_ENTRY_NAME, looked up below, depend on this flag.
  blkid_probe_set_partitions_flags(probe.get(), BLKID_PARTS_ENTRY_DETAILS);
  // 1 is "nothing found" and -2 "ambivalent" (two signatures that contradict each other); the
  // cache records no tags for either, and neither does this.
  const int found = blkid_do_safeprobe(probe.get());
  // Callers can tell an unreadable device (nullopt) from one without usable signatures (tags
  // present, all empty).
  if (found == -1) return std::nullopt;
  DeviceTags tags;
  if (found != 0) return tags;
  tags.type = value_of(probe.get(), "TYPE");
  tags.uuid = value_of(probe.get(), "UUID");
  tags.label = value_of(probe.get(), "LABEL");
  tags.partuuid = value_of(probe.get(), "PART_ENTRY_UUID");
  tags.partlabel = value_of(probe.get(), "PART_ENTRY_NAME");
  tags.pttype = value_of(probe.get(), "PTTYPE");
  tags.ptuuid = value_of(probe.get(), "PTUUID");
  return tags;
}

DeviceNames read_device_names(const std::string& device) {
  DeviceNames names;
  names.node = device;
  if (const auto tags = probe_fresh(device)) {
    names.uuid = tags->uuid;
    names.label = tags->label;
    names.partuuid = tags->partuuid;
    names.partlabel = tags->partlabel;
  }
  return names;
}

}  // namespace kelvari
