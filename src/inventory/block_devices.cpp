#include "inventory/block_devices.hpp"

#include <blkid/blkid.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <type_traits>

#include "inventory/blank_devices.hpp"

namespace kelvari {

namespace {

// Reading a signature is mostly waiting for the device, so more devices are read at once than
// there are processors; past this the devices' own queues are the limit.
constexpr std::size_t most_at_once = 16;

enum class Found { signature, nothing, unreadable };

struct Probed {
  Found found = Found::unreadable;
  BlockDevice device;
};

struct ProbeFree {
  void operator()(blkid_probe probe) const { blkid_free_probe(probe); }
};

std::optional<std::string> value_of(blkid_probe probe, const char* name) {
  const char* data = nullptr;
  if (blkid_probe_lookup_value(probe, name, &data, nullptr) != 0 || !data) return std::nullopt;
  return std::string(data);
}

// The filesystem (or swap) superblocks. A partition's entry in its disk's table is not read:
// that costs a read of the whole disk's table for every partition, and a partition without a
// filesystem is listed as a blank device all the same.
Probed probe(const std::string& node, std::string shown_name) {
  Probed result;
  result.device.name = std::move(shown_name);
  std::unique_ptr<std::remove_pointer_t<blkid_probe>, ProbeFree> probe(blkid_new_probe_from_filename(node.c_str()));
  if (!probe) return result;
  blkid_probe_enable_superblocks(probe.get(), 1);
  blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_TYPE | BLKID_SUBLKS_UUID | BLKID_SUBLKS_LABEL);
  // 0: found something; 1: nothing at all; -2: signatures that contradict each other; -1: error.
  const int status = blkid_do_safeprobe(probe.get());
  if (status == 1) result.found = Found::nothing;
  if (status != 0) return result;
  result.found = Found::signature;
  result.device.type = value_of(probe.get(), "TYPE");
  result.device.uuid = value_of(probe.get(), "UUID").value_or("");
  result.device.label = value_of(probe.get(), "LABEL").value_or("");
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
    if (probed[i].found != Found::nothing) not_blank.insert(candidates[i]->number);
  std::set<std::string> blank;
  for (const auto& device : blank_devices(block_devices, not_blank)) blank.insert(device);

  std::vector<BlockDevice> devices;
  for (auto& result : probed) {
    if (result.found == Found::signature || (result.found == Found::nothing && blank.count(result.device.name)))
      devices.push_back(std::move(result.device));
  }
  return devices;
}

void for_each_block_device(const std::function<void(const BlockDevice&)>& on_device) {
  for (const auto& device : scan_block_devices(read_block_sysfs())) on_device(device);
}

}  // namespace kelvari
