// The device probes behind the drive list and the format window. Every call asks the system
// again; what the drive list keeps of the answers is its own business (drive_probes).
#include "inventory/probes.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>

#include "core/process.hpp"
#include "core/texts.hpp"
#include "inventory/block_sysfs.hpp"

namespace kelvari {

namespace fs = std::filesystem;

namespace {

// Only the first health line counts; the tests are substrings, in this order.
Health smart_verdict(const std::optional<std::string>& first_line) {
  if (!first_line) return Health::not_available;
  if (first_line->find("PASSED") != std::string::npos || first_line->find("OK") != std::string::npos)
    return Health::healthy;
  if (first_line->find("FAILED") != std::string::npos) return Health::failed;
  return Health::not_available;
}

// smartctl's lines that speak of the health or of a test result, in any case.
bool is_health_line(const std::string& line) {
  std::string lower = line;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.find("health") != std::string::npos || lower.find("result") != std::string::npos;
}

}  // namespace

std::string whole_disk(const std::string& device) {
  const std::string number = device_number(device);
  if (number.empty()) return device;
  // A partition's directory lies inside its disk's directory.
  std::error_code error;
  const fs::path dir = fs::canonical(fs::path(sysfs_dir) / "dev/block" / number, error);
  if (error || !fs::exists(dir / "partition", error)) return device;
  return node_of(dir.parent_path().filename().string());
}

std::set<std::string> usb_nodes(const std::string& by_path) {
  std::set<std::string> nodes;
  std::error_code error;
  for (fs::directory_iterator it(by_path, error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().find("usb") == std::string::npos) continue;
    // What readlink -f prints: every link resolved, the last name allowed to be missing (the
    // node of a stick pulled out a moment ago).
    std::error_code unresolved;
    fs::path target = fs::read_symlink(it->path(), unresolved);
    if (unresolved) target = it->path();
    else if (target.is_relative()) target = it->path().parent_path() / target;
    const fs::path node = fs::weakly_canonical(target, unresolved);
    if (!unresolved) nodes.insert(node.string());
  }
  return nodes;
}

std::vector<std::string> smart_query(const std::string& disk) { return {"smartctl", "-H", disk}; }

DriveKind drive_kind_of(const std::string& device, const std::set<std::string>& usb, const std::string& sys) {
  const fs::path disk = fs::path(sys) / "block" / sysfs_name(whole_disk(device));
  // The bus of the disk as sysfs places it, or a by-path entry: udev names the path of every
  // USB drive after its bus.
  const DeviceBus bus = device_bus(disk.string());
  std::ifstream file(disk / "queue/rotational");
  int rotational = 1;
  // A failed read stores 0 into the integer, so the read itself must have succeeded.
  const bool spins = !(file && (file >> rotational) && rotational == 0);
  return decide_drive_kind(bus.usb || usb.count(device) > 0, bus.nvme || device.find("nvme") != std::string::npos,
                           bus.mmc || device.find("mmcblk") != std::string::npos, spins);
}

Health smart_health(const std::string& device, const std::stop_token& stop) {
  RunOptions quiet;
  quiet.err = Output::discard;
  quiet.stop = stop;
  const RunResult run = run_program(smart_query(whole_disk(device)), quiet);
  // A system without smartctl has no health lines to show, as one whose smartctl found none.
  if ((run.status < 0 && run.start_error != ENOENT) || run.stopped) return Health::unknown;
  std::optional<std::string> first_line;
  for (std::size_t start = 0; start < run.out.size() && !first_line;) {
    std::size_t end = run.out.find('\n', start);
    if (end == std::string::npos) end = run.out.size();
    const std::string line = run.out.substr(start, end - start);
    if (is_health_line(line)) first_line = line;
    start = end + 1;
  }
  return smart_verdict(first_line);
}

std::string health_text(Health health, bool english) {
  const auto pick = [english](const char* de, const char* en) { return std::string(english ? en : de); };
  switch (health) {
    case Health::healthy: return "✓ " + pick("Gesund", "Healthy");
    case Health::failed: return "✗ " + pick("FEHLER", "FAILED");
    case Health::not_available: return "N/A";
    case Health::unknown: break;
  }
  return pick("Unbekannt", "Unknown");
}

std::string health_text(Health health) { return health_text(health, is_english); }

}  // namespace kelvari
