#include "inventory/block_devices.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <thread>

#include "core/build_info.hpp"
#include "core/installation.hpp"
#include "core/process.hpp"
#include "inventory/blank_devices.hpp"
#include "inventory/signature_lines.hpp"

namespace kelvari {

namespace {

// Reading a signature is mostly waiting for the device, so more devices are read at once than
// there are processors; past this the devices' own queues are the limit.
constexpr std::size_t most_at_once = 16;

// The signatures of nodes[first], nodes[first + step], ... into tags, read by one run of the
// signature reader; what it did not bring back (it is missing, or it died) is read here.
void read_share(const std::vector<std::string>& nodes, std::size_t first, std::size_t step, const std::string& tool,
                std::vector<std::optional<DeviceTags>>& tags) {
  std::vector<std::size_t> share;
  for (std::size_t i = first; i < nodes.size(); i += step) share.push_back(i);
  std::size_t answered = 0;
  RunResult run;
  if (!tool.empty()) {
    std::vector<std::string> argv{tool};
    for (const auto i : share) argv.push_back(nodes[i]);
    RunOptions options;
    options.err = Output::pass;
    run = run_program(argv, options);
  }
  // The lines come in the order of the nodes; anything else ends the reading.
  const std::string& output = run.out;
  for (std::size_t start = 0; run.ok() && answered < share.size() && start < output.size();) {
    const std::size_t end = output.find('\n', start);
    if (end == std::string::npos) break;
    const auto line = decode_signature_line(output.substr(start, end - start));
    if (!line || line->device != nodes[share[answered]]) break;
    tags[share[answered++]] = line->tags;
    start = end + 1;
  }
  for (std::size_t k = answered; k < share.size(); ++k) tags[share[k]] = probe_fresh(nodes[share[k]]);
}

struct Probed {
  bool readable = false;
  bool blank = false;  // nothing at all on it
  BlockDevice device;
};

Probed probed_from(const std::optional<DeviceTags>& tags, std::string shown_name) {
  Probed result;
  result.device.name = std::move(shown_name);
  if (!tags) return result;
  result.readable = true;
  result.blank = tags->type.empty() && tags->uuid.empty() && tags->label.empty() && tags->partuuid.empty() &&
                 tags->partlabel.empty();
  if (!tags->type.empty()) result.device.type = tags->type;
  result.device.uuid = tags->uuid;
  result.device.label = tags->label;
  result.device.partuuid = tags->partuuid;
  result.device.partlabel = tags->partlabel;
  result.device.pttype = tags->pttype;
  return result;
}

}  // namespace

std::string signature_tool() {
  // The installed program runs the installed reader. Any other (a test, a development run)
  // runs the one of its build tree, but only one that root owns and nobody else may change.
  struct stat built {};
  const bool is_installed = running_installed();
  const std::string built_tool = std::string(build_tree) + "/kelvari-probe";
  const bool use_built = !is_installed && ::stat(built_tool.c_str(), &built) == 0 && S_ISREG(built.st_mode) &&
                         built.st_uid == 0 && (built.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  const std::string tool = use_built ? built_tool : installed_signature_tool;
  return ::access(tool.c_str(), X_OK) == 0 ? tool : "";
}

std::vector<std::optional<DeviceTags>> read_signatures(const std::vector<std::string>& nodes, const std::string& tool) {
  std::vector<std::optional<DeviceTags>> tags(nodes.size());
  // At least two devices for each reader: starting one costs about as much as reading one.
  const std::size_t readers = std::min(most_at_once, (nodes.size() + 1) / 2);
  {
    std::vector<std::jthread> helpers;  // joined when the block ends, also by an exception
    for (std::size_t r = 1; r < readers; ++r)
      helpers.emplace_back([&, r] { read_share(nodes, r, readers, tool, tags); });
    if (readers > 0) read_share(nodes, 0, readers, tool, tags);
  }
  return tags;
}

std::vector<BlockDevice> scan_block_devices(const std::vector<BlockEntry>& block_devices, const SignatureReader& read) {
  std::vector<const BlockEntry*> candidates;
  for (const auto& entry : block_devices) {
    const bool partitioned = std::any_of(block_devices.begin(), block_devices.end(),
                                         [&](const BlockEntry& other) { return other.disk == entry.name; });
    if (entry.sectors > 0 && !entry.hidden && !partitioned) candidates.push_back(&entry);
  }

  std::vector<std::string> nodes;
  for (const auto* entry : candidates) nodes.push_back(entry->node());
  auto tags = read ? read(nodes) : read_signatures(nodes, signature_tool());
  tags.resize(nodes.size());
  std::vector<Probed> probed;
  for (std::size_t i = 0; i < candidates.size(); ++i) probed.push_back(probed_from(tags[i], candidates[i]->listed_node()));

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
