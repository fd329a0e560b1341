/*
 * Turns a reported block device into the facts a drive list row shows. partition_record combines
 * the device's tags with the fstab text and mount table in StateFiles; row_facts then adds the
 * drive kind and system flags its caller worked out, and row_state reduces three flags to one
 * state.
 */
#include "inventory/records.hpp"

#include "core/lines.hpp"
#include "core/mounts.hpp"
#include "inventory/block_devices.hpp"
#include "core/fstab.hpp"

namespace kelvari {


StateFiles StateFiles::read_now() {
  StateFiles files;
  for_each_line(fstab_path, [&](const std::string& line) {
    files.fstab += line + "\n";
    return true;
  });
  return files;
}

std::optional<Partition> partition_record(const BlockDevice& device) {
  // Reads the state files again on every call.
  return partition_record(device, StateFiles::read_now());
}

std::optional<Partition> partition_record(const BlockDevice& device, const StateFiles& files) {
  Partition record;
  record.fs_type = device.type;
  // A device without a type compares unequal here and keeps its record.
  if (record.fs_type == "swap") return std::nullopt;
  record.device = device.name;
  record.uuid = device.uuid;
  record.label = device.label;
  record.in_fstab = lists_device(files.fstab, {device.name, device.uuid, device.label, device.partuuid, device.partlabel});
  record.mounted = files.mounts.is_mounted(record.device);
  return record;
}

RowState row_state(bool in_fstab, bool mounted, bool has_type) {
  // The first match wins: a device in fstab without a type, not mounted, gives fstab_only, not
  // no_filesystem.
  if (mounted) return RowState::mounted;
  if (in_fstab) return RowState::fstab_only;
  if (!has_type) return RowState::no_filesystem;
  return RowState::free;
}

RowFacts row_facts(const Partition& record, DriveKind kind, bool on_system_disk, bool holds_system,
                   const MountTable& mounts) {
  RowFacts facts;
  facts.device = record.device;
  facts.uuid = record.uuid;
  facts.fs_type = record.fs_type;
  facts.label = record.label;
  facts.in_fstab = record.in_fstab;
  facts.mounted = record.mounted;
  facts.has_type = record.fs_type.has_value();
  facts.kind = kind;
  facts.on_system_disk = on_system_disk;
  facts.holds_system = holds_system;
  facts.mount_point = mounts.mount_point(record.device);
  // Follows the record's flag, not the table passed in, so it stays empty for an unmounted record
  // even if mount_point is set.
  if (record.mounted) facts.shown_mount_point = facts.mount_point;
  return facts;
}

}  // namespace kelvari
