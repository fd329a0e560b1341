#include "flash/write_target.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/process.hpp"

namespace kelvari {

namespace {

// sysfs spells a "/" of a kernel name (cciss/c0d0) as "!".
std::string sysfs_name(const std::string& device) {
  std::string name = device.rfind("/dev/", 0) == 0 ? device.substr(5) : device;
  std::replace(name.begin(), name.end(), '/', '!');
  return name;
}

std::string node_of(std::string sysfs_entry) {
  std::replace(sysfs_entry.begin(), sysfs_entry.end(), '!', '/');
  return "/dev/" + sysfs_entry;
}

std::string first_line(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  const auto begin = line.find_first_not_of(" \t");
  const auto end = line.find_last_not_of(" \t\r");
  return begin == std::string::npos ? "" : line.substr(begin, end - begin + 1);
}

}  // namespace

std::vector<std::string> drive_nodes(const std::string& device, const std::string& sys) {
  const std::string name = sysfs_name(device);
  std::vector<std::string> partitions;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(sys + "/block/" + name, error)) {
    const std::string entry_name = entry.path().filename().string();
    if (entry_name.size() > name.size() && entry_name.rfind(name, 0) == 0 &&
        std::filesystem::is_regular_file(entry.path() / "partition", error))
      partitions.push_back(node_of(entry_name));
  }
  std::sort(partitions.begin(), partitions.end());
  partitions.insert(partitions.begin(), device);
  return partitions;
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
  std::string reason = !ejected.started() ? std::system_category().message(ejected.start_error)
                                          : last_lines(ejected.err, 1);
  if (reason.empty()) reason = "eject ended with status " + std::to_string(ejected.status);
  return reason;
}

DriveFacts drive_facts(const std::string& device, const std::string& sys) {
  const std::filesystem::path entry = sys + "/class/block/" + sysfs_name(device);
  DriveFacts facts;
  // sysfs counts 512-byte sectors, whatever the drive's own block size.
  const std::string sectors = first_line(entry / "size");
  std::uint64_t count = 0;
  const auto [end, failed] = std::from_chars(sectors.data(), sectors.data() + sectors.size(), count);
  if (failed == std::errc() && end == sectors.data() + sectors.size()) facts.size = count * 512;
  facts.model = first_line(entry / "device" / "model");
  // SD and MMC cards name themselves in "name".
  if (facts.model.empty()) facts.model = first_line(entry / "device" / "name");
  return facts;
}

}  // namespace kelvari
