#include "inventory/drive_probes.hpp"

#include <map>

namespace kelvari {

namespace {

// The disk a device sits on, as the kernel's list names it: a partition's disk, or the device
// itself. A device the list does not know asks sysfs directly.
std::string disk_of(const std::string& device, const std::vector<BlockEntry>& block_devices) {
  const BlockEntry* entry = find_entry(block_devices, device);
  if (!entry) return whole_disk(device);
  return entry->disk.empty() ? device : node_of(entry->disk);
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
  asked_.clear();
  update(devices, block_devices);
}

void DriveProbes::update(const std::vector<std::string>& devices, const std::vector<BlockEntry>& block_devices) {
  // Each disk is asked once, for all of its devices in the list.
  rows_of_disk_.clear();
  medium_of_disk_.clear();
  for (const auto& device : devices) {
    const std::string disk = disk_of(device, block_devices);
    rows_of_disk_[disk].push_back(device);
    medium_of_disk_.emplace(disk, medium_of(disk, block_devices));
  }
  for (const auto& [disk, on_disk] : rows_of_disk_) {
    const std::string identity = medium_of_disk_[disk];
    if (auto health = health_.find(disk, identity)) {
      for (const auto& device : on_disk) on_health_(device, *health);
      continue;
    }
    if (!asked_.insert({disk, identity}).second) continue;  // under way
    // An answer that comes after a newer rebuild is not shown, but kept: the next rebuild shows
    // it at once, so that rebuilds coming faster than a slow drive answers still show its
    // health.
    const auto asked = std::chrono::steady_clock::now();
    last_asked_[disk] = asked;
    pool_.submit<Health>(
        [disk](const std::stop_token& stop) { return smart_health(disk, stop); },
        [this, disk, identity](Health health) {
          // The rows the disk has now, if it still holds the medium that was asked about.
          const auto medium = medium_of_disk_.find(disk);
          if (medium != medium_of_disk_.end() && medium->second == identity) {
            for (const auto& device : rows_of_disk_[disk]) on_health_(device, health);
          }
          answered();
        },
        // Only the answer to the latest question about the disk is kept: an older one may say
        // what no longer holds.
        [this, disk, identity, asked](const Health& health) {
          if (last_asked_[disk] == asked) health_.store(disk, identity, health, asked);
        });
  }
  if (pool_.pending() == 0 && on_done_) on_done_();
}

void DriveProbes::forget(const std::string& name, const std::vector<BlockEntry>& block_devices) {
  health_.forget(node_of(name));
  for (const auto& entry : block_devices)
    if (entry.name == name && !entry.disk.empty()) health_.forget(node_of(entry.disk));
}

void DriveProbes::answered() {
  if (pool_.pending() == 0 && on_done_) on_done_();
}

}  // namespace kelvari
