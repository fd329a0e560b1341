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

DriveProbes::DriveProbes(HealthAnswer on_health, unsigned workers, std::chrono::steady_clock::duration kept)
    : on_health_(std::move(on_health)), health_(kept), pool_(workers) {}

void DriveProbes::start(const std::vector<std::string>& devices, const std::vector<BlockEntry>& block_devices) {
  pool_.new_round();
  // Each disk is asked once, for all of its devices in the list.
  std::map<std::string, std::vector<std::string>> by_disk;
  for (const auto& device : devices) by_disk[disk_of(device, block_devices)].push_back(device);
  for (const auto& [disk, on_disk] : by_disk) {
    const std::string identity = medium_of(disk, block_devices);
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
  health_.forget(device);
  health_.forget(whole_disk(device));
}

void DriveProbes::answered() {
  if (pool_.pending() == 0 && on_done_) on_done_();
}

}  // namespace kelvari
