#include "inventory/drive_probes.hpp"

#include <map>

namespace kelvari {

namespace {

// The disk a device sits on, as the kernel's list names it: a partition's disk, or the device
// itself. A device the list does not know asks sysfs directly.
std::string disk_of(const std::string& device, const std::vector<BlockEntry>& block_devices) {
  const BlockEntry* entry = find_entry(block_devices, device);
  if (!entry) return whole_disk(device);
  return entry->disk.empty() ? device : "/dev/" + entry->disk;
}

std::string medium_of(const std::string& disk, const std::vector<BlockEntry>& block_devices) {
  const BlockEntry* entry = find_entry(block_devices, disk);
  return entry ? entry->sequence : "";
}

}  // namespace

DriveProbes::DriveProbes(KindAnswer on_kind, HealthAnswer on_health, unsigned workers,
                         std::chrono::steady_clock::duration kept)
    : on_kind_(std::move(on_kind)), on_health_(std::move(on_health)), kinds_(kept), health_(kept), pool_(workers) {}

void DriveProbes::start(const std::vector<std::string>& devices, const std::vector<BlockEntry>& block_devices) {
  pool_.new_round();
  // Each disk is asked once, for all of its devices in the list.
  std::map<std::string, std::vector<std::string>> by_disk;
  std::map<std::string, std::string> medium;
  for (const auto& device : devices) {
    const std::string disk = disk_of(device, block_devices);
    by_disk[disk].push_back(device);
    medium.emplace(disk, medium_of(disk, block_devices));
  }
  for (const auto& device : devices) {
    const std::string identity = medium[disk_of(device, block_devices)];
    if (auto kind = kinds_.find(device, identity)) {
      on_kind_(device, *kind);
      continue;
    }
    pool_.submit<std::string>([device] { return get_drive_type_label(device); },
                              [this, device, identity](std::string kind) {
                                kinds_.store(device, identity, kind);
                                on_kind_(device, kind);
                                answered();
                              });
  }
  for (const auto& [disk, on_disk] : by_disk) {
    const std::string identity = medium[disk];
    if (auto health = health_.find(disk, identity)) {
      for (const auto& device : on_disk) on_health_(device, *health);
      continue;
    }
    pool_.submit<Health>([disk] { return smart_health(disk); },
                         [this, disk, identity, on_disk](Health health) {
                           health_.store(disk, identity, health);
                           for (const auto& device : on_disk) on_health_(device, health);
                           answered();
                         });
  }
  if (pool_.pending() == 0 && on_done_) on_done_();
}

void DriveProbes::forget(const std::string& name) {
  const std::string device = "/dev/" + name;
  kinds_.forget(device);
  health_.forget(device);
  const std::string disk = whole_disk(device);
  health_.forget(disk);
}

void DriveProbes::answered() {
  if (pool_.pending() == 0 && on_done_) on_done_();
}

}  // namespace kelvari
