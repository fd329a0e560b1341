/*
 * Gathers what the drive list shows and shapes it into rows and drive headings. scan_drives fills
 * a DriveScan step by step, list_drives turns its devices into records with facts, and list_disks
 * groups those rows under their drives. The link between rows and headings is facts.drive, which
 * has to be spelled like DiskFacts::node. list_drives can run again on a finished scan: it reads
 * the state files anew but takes the space figures from scan.usage.
 */
#include "inventory/drive_scan.hpp"

#include <sys/statvfs.h>

#include <algorithm>
#include <unordered_map>

#include "inventory/probes.hpp"

namespace kelvari {

namespace {

// The kernel's entries by the node the list names each device by.
std::unordered_map<std::string, const BlockEntry*> entries_by_node(const std::vector<BlockEntry>& entries) {
  // The map points into the caller's vector, so it is valid only while that vector lives
  // unchanged. If two entries share a node, emplace keeps the first.
  std::unordered_map<std::string, const BlockEntry*> by_node;
  by_node.reserve(entries.size());
  for (const auto& entry : entries) by_node.emplace(entry.listed_node(), &entry);
  return by_node;
}

// The drive of an entry as the list names it: a partition's disk, or the device itself.
std::string drive_node(const BlockEntry& entry) { return entry.is_partition() ? node_of(entry.disk) : entry.listed_node(); }

}  // namespace

std::optional<SpaceUse> space_use(const std::string& mount_point) {
  struct statvfs stats {};
  if (mount_point.empty() || ::statvfs(mount_point.c_str(), &stats) != 0 || stats.f_blocks == 0) return std::nullopt;
  const std::uint64_t unit = stats.f_frsize ? stats.f_frsize : stats.f_bsize;
  // Free blocks are capped at the total, so the unsigned subtraction cannot wrap. With 1000
  // blocks, 400 free and a unit of 4096, this gives 2457600 bytes used of 4096000. f_bfree also
  // counts blocks reserved for root as free.
  return SpaceUse{(stats.f_blocks - std::min(stats.f_bfree, stats.f_blocks)) * unit, stats.f_blocks * unit};
}

DriveScan scan_drives() {
  DriveScan scan;
  scan.started = std::chrono::steady_clock::now();
  scan.block_devices = read_block_sysfs();
  scan.system = read_system_disks(scan.block_devices);
  scan.usb_targets = offered_targets(scan.block_devices, scan.system);
  scan.devices = scan_block_devices(scan.block_devices);
  const auto usb = usb_nodes();
  for (const auto& device : scan.devices) scan.kinds[device.name] = drive_kind_of(device.name, usb);
  // Needs block_devices, system, devices and kinds filled in above. usage is still empty here, so
  // the loop below writes each figure twice: into usage for later list_drives calls and into the
  // facts of these rows.
  scan.drives = list_drives(scan);
  // statvfs asks the filesystem, which may wait for its device: here, off the interface thread.
  for (auto& drive : scan.drives) {
    if (!drive.facts.mounted) continue;
    if (const auto use = space_use(drive.facts.mount_point)) {
      scan.usage[drive.record.device] = *use;
      drive.facts.use = use;
    }
  }
  return scan;
}

std::vector<ScannedDrive> list_drives(const DriveScan& scan) {
  std::vector<ScannedDrive> drives;
  const StateFiles files = StateFiles::read_now();
  const auto by_node = entries_by_node(scan.block_devices);
  std::unordered_map<std::string, std::string> mounted_on;  // a drive's first mounted device
  for (const auto& device : scan.devices) {
    auto record = partition_record(device, files);
    if (!record) continue;
    const auto kind = scan.kinds.find(record->device);
    RowFacts facts = row_facts(*record, kind == scan.kinds.end() ? DriveKind::hdd : kind->second,
                               scan.system.on_system_disk(record->device), scan.system.holds_system(record->device),
                               files.mounts);
    // Stays the device's own path when the kernel's list has no entry for it, so it forms a group
    // of its own.
    facts.drive = record->device;
    if (const auto entry = by_node.find(record->device); entry != by_node.end()) {
      facts.size_bytes = entry->second->size_bytes();
      facts.partition_number = entry->second->partition_number;
      facts.drive = drive_node(*entry->second);
    }
    if (facts.mounted) {
      if (const auto use = scan.usage.find(record->device); use != scan.usage.end()) facts.use = use->second;
      mounted_on.emplace(facts.drive, record->device);
    }
    drives.push_back({std::move(*record), std::move(facts)});
  }
  // A second pass, because the mounted device may come later in the list than its unmounted
  // neighbour. With sda1 unmounted and sda2 and sda3 mounted, sda1 gets /dev/sda2, the first one,
  // while sda3 gets itself.
  for (auto& drive : drives) {
    if (drive.facts.mounted) drive.facts.drive_mounted = drive.record.device;
    else if (const auto mounted = mounted_on.find(drive.facts.drive); mounted != mounted_on.end())
      drive.facts.drive_mounted = mounted->second;
  }
  return drives;
}

std::vector<DiskFacts> list_disks(const DriveScan& scan, const std::vector<ScannedDrive>& drives) {
  std::unordered_map<std::string, std::vector<const ScannedDrive*>> rows_of;
  // Holds pointers into drives, which must not change until the headings are built.
  for (const auto& drive : drives) rows_of[drive.facts.drive].push_back(&drive);
  std::unordered_map<std::string, bool> partitioned;
  for (const auto& entry : scan.block_devices)
    if (entry.is_partition()) partitioned[node_of(entry.disk)] = true;
  std::unordered_map<std::string, const BlockDevice*> probed;
  for (const auto& device : scan.devices) probed.emplace(device.name, &device);

  // The kernel's list is ordered by device number, as the rows are: a drive comes where its
  // first row does.
  std::vector<DiskFacts> disks;
  for (const auto& entry : scan.block_devices) {
    if (entry.is_partition() || entry.sectors == 0 || entry.hidden) continue;
    DiskFacts disk;
    disk.node = entry.listed_node();
    const auto rows = rows_of.find(disk.node);
    // Looked up by node(), not by the listed name, because the keys were made from kernel names: a
    // device listed as /dev/mapper/data would be found under /dev/dm-0.
    disk.partitioned = partitioned.count(entry.node()) > 0;
    // Without rows or partitions there is nothing to head, as with a swap area on a whole disk.
    if (rows == rows_of.end() && !disk.partitioned) continue;
    // Taken from the first row where there is one, so that heading and row show the same kind.
    disk.kind = rows != rows_of.end() ? rows->second.front()->facts.kind : entry.kind;
    disk.nature = entry.nature;
    disk.model = entry.model;
    disk.serial = entry.serial;
    disk.backing_file = entry.backing_file;
    for (const auto& slave : entry.slaves) disk.built_on.push_back(node_of(slave));
    disk.size_bytes = entry.size_bytes();
    disk.removable = entry.removable;
    disk.on_system_disk = scan.system.on_system_disk(disk.node) || scan.system.is_system_disk(disk.node);
    if (const auto device = probed.find(disk.node); device != probed.end()) disk.table_signature = device->second->pttype;
    if (rows != rows_of.end()) {
      for (const ScannedDrive* row : rows->second) {
        if (row->facts.mounted) disk.mounted.push_back(row->record.device);
        // Only a row for the device itself counts: a filesystem on /dev/sdb1 does not set this for
        // /dev/sdb.
        if (row->record.device == disk.node && row->facts.has_type) disk.whole_filesystem = true;
      }
    }
    disks.push_back(std::move(disk));
  }
  return disks;
}

}  // namespace kelvari
