#include "flash/write_target.hpp"

#include <algorithm>

#include "core/process.hpp"
#include "inventory/block_sysfs.hpp"

namespace kelvari {

std::vector<std::string> drive_nodes(const std::string& device, const std::string& sys) {
  std::vector<std::string> nodes{device};
  for (const auto& partition : partitions_of(device, sys)) nodes.push_back(partition.node);
  return nodes;
}

Argv umount_nodes_command(const std::vector<std::string>& nodes) {
  // --all-targets: a drive mounted in two places is unmounted from both.
  Argv argv{"umount", "--all-targets"};
  argv.insert(argv.end(), nodes.begin(), nodes.end());
  return argv;
}

Argv wipefs_target_command(const std::string& target) { return {"wipefs", "-a", target}; }

void release_drive(const std::string& device, const std::string& sys) {
  // Its complaints about nodes that were not mounted say nothing.
  RunOptions quiet_errors;
  quiet_errors.err = Output::discard;
  run_program(umount_nodes_command(drive_nodes(device, sys)), quiet_errors);
  run_quietly(wipefs_target_command(device));
}

DriveFacts drive_facts(const std::string& device, const std::string& sys) {
  DriveFacts facts;
  std::string name = device.rfind("/dev/", 0) == 0 ? device.substr(5) : device;
  // sysfs spells a "/" of a kernel name (cciss/c0d0) as "!".
  std::replace(name.begin(), name.end(), '/', '!');
  if (const auto entry = read_block_entry(name, sys)) {
    facts.size = entry->size_bytes();
    facts.model = entry->model;
  }
  return facts;
}

}  // namespace kelvari
