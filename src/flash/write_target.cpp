#include "flash/write_target.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/process.hpp"
#include "core/strings.hpp"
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

Argv eject_command(const std::string& device) { return {"eject", device}; }

std::string eject_drive(const std::string& device, const std::string& sys) {
  RunOptions options;
  options.out = Output::discard;
  options.err = Output::capture;
  const RunResult ejected = run_program(eject_command(device), options);
  if (ejected.ok()) return {};
  const std::filesystem::path remove = sys + "/block/" + sysfs_name(device) + "/device/delete";
  std::error_code error;
  if (std::filesystem::exists(remove, error)) {
    std::ofstream out(remove);
    out << "1\n";
    out.flush();
    if (out) return {};
  }
  std::string reason = !ejected.started() ? system_message(ejected.start_error)
                                          : last_lines(ejected.err, 1);
  if (reason.empty()) reason = "eject ended with status " + std::to_string(ejected.status);
  return reason;
}

DriveFacts drive_facts(const std::string& device, const std::string& sys) {
  DriveFacts facts;
  if (const auto entry = read_block_entry(sysfs_name(device), sys)) {
    facts.size = entry->size_bytes();
    facts.model = entry->model;
  }
  return facts;
}

}  // namespace kelvari
