#include "support/slow_device.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "support/environment.hpp"

namespace kelvari::test {

namespace {

const std::string v1_root = "/sys/fs/cgroup/blkio";
const std::string v2_root = "/sys/fs/cgroup";

// The process's group in the hierarchy whose /proc/self/cgroup line has this controller field
// ("blkio" for cgroup v1, "" for v2), or empty.
std::string own_group(const std::string& controllers) {
  const std::string lines = read_file("/proc/self/cgroup");
  std::size_t start = 0;
  while (start < lines.size()) {
    std::size_t end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    const std::string line = lines.substr(start, end - start);
    const auto first = line.find(':'), second = line.find(':', first + 1);
    if (first != std::string::npos && second != std::string::npos &&
        line.substr(first + 1, second - first - 1) == controllers)
      return line.substr(second + 1);
    start = end + 1;
  }
  return "";
}

bool v1() { return file_exists(v1_root + "/blkio.throttle.write_bps_device") && !own_group("blkio").empty(); }

// Only from the root group: below it, a group with processes cannot pass controllers on.
bool v2() {
  return !v1() && own_group("") == "/" &&
         read_file(v2_root + "/cgroup.subtree_control").find("io") != std::string::npos;
}

// The major:minor of the device, as sysfs gives it.
std::string device_number(const std::string& device) {
  std::string number = read_file("/sys/class/block/" + device.substr(device.rfind('/') + 1) + "/dev");
  while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
  return number;
}

void put(const std::string& file, const std::string& text) {
  std::ofstream out(file);
  out << text;
  out.flush();
  if (!out) throw std::runtime_error("cannot write " + text + " to " + file);
}

}  // namespace

bool SlowDevice::available() { return running_as_root() && (v1() || v2()); }

SlowDevice::SlowDevice(const LoopDevice& loop, std::uint64_t bytes_per_second) {
  require_own_device(loop.path());
  if (!available()) throw std::runtime_error("devices cannot be throttled here");
  former_group_ = v1() ? v1_root + own_group("blkio") : v2_root;
  if (former_group_.back() == '/') former_group_.pop_back();
  // The group is seen by the whole machine, where other test runs have their own PID
  // namespaces: the scratch directory's random name keeps it apart.
  group_ = former_group_ + "/" + std::filesystem::path(scratch_dir()).filename().string() + "-" + std::to_string(::getpid());
  if (!std::filesystem::create_directory(group_)) throw std::runtime_error(group_ + " exists already");
  const std::string number = device_number(loop.path());
  const std::string rate = std::to_string(bytes_per_second);
  if (v1()) {
    put(group_ + "/blkio.throttle.write_bps_device", number + " " + rate);
    put(group_ + "/blkio.throttle.read_bps_device", number + " " + rate);
  } else {
    put(group_ + "/io.max", number + " rbps=" + rate + " wbps=" + rate);
  }
  // Every thread of the process, and whatever it starts later, is in the group.
  put(group_ + "/cgroup.procs", std::to_string(::getpid()));
}

SlowDevice::~SlowDevice() {
  try {
    put(former_group_ + "/cgroup.procs", std::to_string(::getpid()));
  } catch (const std::exception&) {
  }
  std::error_code ignored;
  std::filesystem::remove(group_, ignored);
}

}  // namespace kelvari::test
