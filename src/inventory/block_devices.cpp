#include "inventory/block_devices.hpp"

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "inventory/blank_devices.hpp"
#include "inventory/fresh_probe.hpp"

namespace kelvari {

namespace {

// Reading a signature is mostly waiting for the device, so more devices are read at once than
// there are processors; past this the devices' own queues are the limit.
constexpr std::size_t most_at_once = 16;

struct Probed {
  bool readable = false;
  bool blank = false;  // nothing at all on it
  BlockDevice device;
};

Probed probe(const std::string& node, std::string shown_name) {
  Probed result;
  result.device.name = std::move(shown_name);
  const auto tags = probe_fresh(node);
  if (!tags) return result;
  result.readable = true;
  result.blank = tags->type.empty() && tags->uuid.empty() && tags->label.empty() && tags->partuuid.empty() &&
                 tags->partlabel.empty();
  if (!tags->type.empty()) result.device.type = tags->type;
  result.device.uuid = tags->uuid;
  result.device.label = tags->label;
  result.device.partuuid = tags->partuuid;
  result.device.partlabel = tags->partlabel;
  return result;
}

}  // namespace

std::vector<BlockDevice> scan_block_devices(const std::vector<BlockEntry>& block_devices) {
  std::vector<const BlockEntry*> candidates;
  for (const auto& entry : block_devices) {
    const bool partitioned = std::any_of(block_devices.begin(), block_devices.end(),
                                         [&](const BlockEntry& other) { return other.disk == entry.name; });
    if (entry.sectors > 0 && !entry.hidden && !partitioned) candidates.push_back(&entry);
  }

  std::vector<Probed> probed(candidates.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i; (i = next++) < candidates.size();) {
      const BlockEntry& entry = *candidates[i];
      // Named as libblkid names them: a device-mapper device by its name under /dev/mapper.
      const std::string node = "/dev/" + entry.name;
      probed[i] = probe(node, entry.mapper_name.empty() ? node : "/dev/mapper/" + entry.mapper_name);
    }
  };
  std::vector<std::thread> helpers;
  const std::size_t threads = std::min(candidates.size(), most_at_once);
  for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
  for (auto& helper : helpers) helper.join();

  // Of the devices that hold nothing at all, only those that can be formatted as they are.
  std::set<std::string> not_blank;
  for (std::size_t i = 0; i < candidates.size(); ++i)
    if (!probed[i].blank) not_blank.insert(candidates[i]->number);
  std::set<std::string> blank;
  for (const auto& device : blank_devices(block_devices, not_blank)) blank.insert(device);

  std::vector<BlockDevice> devices;
  for (auto& result : probed) {
    if (result.readable && (!result.blank || blank.count(result.device.name))) devices.push_back(std::move(result.device));
  }
  return devices;
}

void for_each_block_device(const std::function<void(const BlockDevice&)>& on_device) {
  for (const auto& device : scan_block_devices(read_block_sysfs())) on_device(device);
}

}  // namespace kelvari
