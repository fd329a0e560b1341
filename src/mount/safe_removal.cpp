// Order matters: nothing is switched off while a mount of the drive stays, and the mounts are
// checked for holders only after umount has refused, so that a quick reader that lets go in time
// does not stop the removal. The sysfs files are found before the first write, since deleting the
// disk takes its sysfs directory away with it.
#include "mount/safe_removal.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "core/lines.hpp"
#include "core/mounts.hpp"
#include "core/process.hpp"
#include "core/texts.hpp"
#include "inventory/block_sysfs.hpp"
#include "inventory/system_disks.hpp"

namespace kelvari {

namespace fs = std::filesystem;

namespace {

bool present(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

bool same_device(const std::string& path, dev_t device) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && status.st_dev == device;
}

// A line of /proc/PID/maps names its file's device as "major:minor" in hex.
bool maps_device(const std::string& maps_file, dev_t device) {
  std::ifstream in(maps_file);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string range, perms, offset, numbers;
    if (!(fields >> range >> perms >> offset >> numbers)) continue;
    unsigned major = 0, minor = 0;
    if (std::sscanf(numbers.c_str(), "%x:%x", &major, &minor) == 2 && (major || minor) &&
        makedev(major, minor) == device)
      return true;
  }
  return false;
}

bool holds(const std::string& pid_dir, dev_t device) {
  for (const char* link : {"/cwd", "/root", "/exe"})
    if (same_device(pid_dir + link, device)) return true;
  std::error_code error;
  for (const auto& fd : fs::directory_iterator(pid_dir + "/fd", error))
    if (same_device(fd.path().string(), device)) return true;
  return maps_device(pid_dir + "/maps", device);
}

// Every mount of the nodes in this namespace, deepest first.
std::vector<std::string> mounts_of(const std::vector<std::string>& nodes) {
  const std::set<std::string> wanted(nodes.begin(), nodes.end());
  std::vector<std::string> points;
  for_each_line(mounts_path, [&](const std::string& line) {
    std::istringstream fields(line);
    std::string source, target;
    if (fields >> source >> target && wanted.count(source)) points.push_back(unescape_fstab_field(target));
    return true;
  });
  std::sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  return points;
}

// An active swap area or a device built on the node (dm-crypt, LVM, md) keeps it in use in a way
// umount does not see.
std::string used_by(const std::vector<std::string>& nodes, const std::string& sys, const std::string& disk_name) {
  const std::set<std::string> wanted(nodes.begin(), nodes.end());
  std::string user;
  bool header = true;
  for_each_line("/proc/swaps", [&](const std::string& line) {
    if (header) {
      header = false;
      return true;
    }
    std::istringstream fields(line);
    std::string file;
    if (fields >> file && wanted.count(unescape_fstab_field(file))) user = unescape_fstab_field(file) + ": swap";
    return user.empty();
  });
  if (!user.empty()) return user;
  for (const std::string& node : nodes) {
    const std::string name = sysfs_name(node);
    const fs::path dir = name == disk_name ? fs::path(sys) / "block" / name : fs::path(sys) / "block" / disk_name / name;
    std::error_code error;
    for (const auto& holder : fs::directory_iterator(dir / "holders", error))
      return node + ": " + node_of(holder.path().filename().string());
  }
  return {};
}

std::string flush(const std::vector<std::string>& nodes) {
  ::sync();
  for (const std::string& node : nodes) {
    const int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return node + ": " + std::strerror(errno);
    std::string failure;
    if (::fsync(fd) != 0 || ::ioctl(fd, BLKFLSBUF, 0) != 0) failure = node + ": " + std::strerror(errno);
    ::close(fd);
    if (!failure.empty()) return failure;
  }
  return {};
}

bool write_one(const std::string& file, std::string& failure) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  const bool written = fd >= 0 && ::write(fd, "1", 1) == 1;
  if (!written) failure = file + ": " + std::strerror(errno);
  if (fd >= 0 && ::close(fd) != 0 && written) {
    failure = file + ": " + std::strerror(errno);
    return false;
  }
  return written;
}

}  // namespace

std::vector<Holder> processes_using(const std::string& mount_point, const std::string& proc) {
  std::vector<Holder> holders;
  struct stat point {};
  if (::stat(mount_point.c_str(), &point) != 0) return holders;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(proc, error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    if (!holds(entry.path().string(), point.st_dev)) continue;
    Holder holder;
    holder.pid = std::stoi(name);
    std::ifstream comm(entry.path() / "comm");
    std::getline(comm, holder.name);
    holders.push_back(std::move(holder));
  }
  std::sort(holders.begin(), holders.end(), [](const Holder& a, const Holder& b) { return a.pid < b.pid; });
  return holders;
}

std::vector<std::string> disk_nodes(const std::string& disk, const std::string& sys) {
  const std::string name = sysfs_name(disk);
  const fs::path dir = fs::path(sys) / "block" / name;
  if (!present(dir)) return {};
  std::vector<std::string> partitions;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    const std::string entry_name = entry.path().filename().string();
    if (entry_name.size() > name.size() && entry_name.rfind(name, 0) == 0 && present(entry.path() / "partition"))
      partitions.push_back(node_of(entry_name));
  }
  std::sort(partitions.begin(), partitions.end());
  partitions.insert(partitions.begin(), node_of(name));
  return partitions;
}

std::vector<std::string> power_off_files(const std::string& disk, const std::string& sys) {
  const fs::path device = fs::path(sys) / "block" / sysfs_name(disk) / "device";
  if (!present(device / "delete")) return {};
  std::vector<std::string> files{(device / "delete").string()};
  std::error_code error;
  const fs::path root = fs::canonical(sys, error);
  fs::path at = fs::canonical(device, error);
  if (error) return files;
  // The USB device is the nearest directory above the disk's that describes one.
  for (at = at.parent_path(); !at.empty() && at != root && at != at.root_path(); at = at.parent_path()) {
    if (!present(at / "idVendor")) continue;
    if (present(at / "remove"))
      files.push_back((at / "remove").string());
    else if (present(at / "port" / "disable"))
      files.push_back((at / "port" / "disable").string());
    break;
  }
  return files;
}

RemovalResult safely_remove(const std::string& disk, const std::string& sys) {
  RemovalResult result;
  const std::vector<std::string> nodes = disk_nodes(disk, sys);
  if (nodes.empty()) {
    result.status = RemovalStatus::not_a_disk;
    return result;
  }
  const SystemDisks system = read_system_disks();
  for (const std::string& node : nodes)
    if (system.on_system_disk(node) || system.holds_system(node)) {
      result.status = RemovalStatus::system_disk;
      return result;
    }
  result.used_by = used_by(nodes, sys, sysfs_name(disk));
  if (!result.used_by.empty()) {
    result.status = RemovalStatus::in_use;
    return result;
  }

  const std::vector<std::string> before = mounts_of(nodes);
  for (const std::string& point : before) {
    const RunResult umount = run_program({"umount", point});
    if (umount.ok()) {
      result.unmounted.push_back(point);
      continue;
    }
    result.said = last_lines(umount.err);
    result.holders = processes_using(point);
    result.busy_mount = point;
    result.status = result.holders.empty() ? RemovalStatus::unmount_failed : RemovalStatus::busy;
    return result;
  }
  // Mounted again while we worked, or under a name umount did not reach.
  const std::vector<std::string> left = mounts_of(nodes);
  if (!left.empty()) {
    result.busy_mount = left.front();
    result.holders = processes_using(left.front());
    result.status = RemovalStatus::unmount_failed;
    return result;
  }

  result.said = flush(nodes);
  if (!result.said.empty()) {
    result.status = RemovalStatus::flush_failed;
    return result;
  }

  const std::vector<std::string> files = power_off_files(disk, sys);
  if (files.empty()) {
    result.status = RemovalStatus::flushed_only;
    return result;
  }
  for (const std::string& file : files) {
    std::string failure;
    if (!write_one(file, failure)) {
      // The disk is gone once its delete is written: a port that cannot be switched off
      // leaves a drive that can be pulled out all the same.
      if (!result.written.empty()) break;
      result.said = failure;
      result.status = RemovalStatus::power_off_failed;
      return result;
    }
    result.written.push_back(file);
  }
  result.status = RemovalStatus::removed;
  return result;
}

std::string safe_removal_button_text() { return tr("Sicher entfernen", "Safely Remove"); }

std::string safe_removal_heading(const RemovalResult& result) {
  switch (result.status) {
    case RemovalStatus::removed:
    case RemovalStatus::flushed_only:
    case RemovalStatus::power_off_failed:
      return tr("Das Laufwerk kann entfernt werden", "The drive can be removed");
    case RemovalStatus::busy:
      return tr("Das Laufwerk wird noch benutzt", "The drive is still in use");
    case RemovalStatus::in_use:
      return tr("Das Laufwerk wird noch benutzt", "The drive is still in use");
    case RemovalStatus::system_disk:
      return tr("Das Laufwerk trägt das laufende System", "The drive carries the running system");
    default:
      return tr("Das Laufwerk konnte nicht sicher entfernt werden", "The drive could not be removed safely");
  }
}

std::string safe_removal_detail(const std::string& disk, const RemovalResult& result) {
  switch (result.status) {
    case RemovalStatus::removed:
      return tr("Alles ist geschrieben und " + disk + " ist ausgeschaltet. Es kann jetzt abgezogen werden.",
                "Everything is written and " + disk + " is switched off. It can be pulled out now.");
    case RemovalStatus::flushed_only:
      return tr(disk + " ist ausgehängt und alles ist geschrieben. Ausschalten lässt es sich nicht (ein Loop-Gerät "
                       "oder ein Laufwerk, für das der Kernel das nicht anbietet); es kann jetzt abgezogen werden.",
                disk + " is unmounted and everything is written. It cannot be switched off (a loop device, or a drive "
                       "the kernel offers no way to switch off); it can be pulled out now.");
    case RemovalStatus::busy: {
      std::string holders;
      for (const Holder& holder : result.holders)
        holders += "\n" + holder.name + tr(" (PID ", " (PID ") + std::to_string(holder.pid) + ")";
      return tr(result.busy_mount + " kann nicht ausgehängt werden; diese Programme benutzen es noch:\n" + holders +
                    "\n\nDie Programme schließen und noch einmal versuchen.",
                result.busy_mount + " cannot be unmounted; these programs still use it:\n" + holders +
                    "\n\nClose them and try again.");
    }
    case RemovalStatus::in_use:
      return tr("Benutzt von " + result.used_by + ". Erst freigeben, dann noch einmal versuchen.",
                "Used by " + result.used_by + ". Release it first, then try again.");
    case RemovalStatus::system_disk:
      return tr(disk + " wird nicht ausgeschaltet.", disk + " is not switched off.");
    case RemovalStatus::not_a_disk:
      return tr("Der Kernel kennt kein Laufwerk " + disk + " (mehr).", "The kernel knows no drive " + disk + " (any more).");
    case RemovalStatus::unmount_failed:
      return tr(result.busy_mount + " konnte nicht ausgehängt werden.", result.busy_mount + " could not be unmounted.") +
             (result.said.empty() ? "" : "\n\n" + result.said);
    case RemovalStatus::flush_failed:
      return tr("Die Daten konnten nicht auf das Laufwerk geschrieben werden. Es noch nicht abziehen.\n\n",
                "The data could not be written to the drive. Do not pull it out yet.\n\n") +
             result.said;
    case RemovalStatus::power_off_failed:
      return tr(disk + " ist ausgehängt und alles ist geschrieben, ließ sich aber nicht ausschalten. Es kann abgezogen "
                       "werden.\n\n",
                disk + " is unmounted and everything is written, but it could not be switched off. It can be pulled "
                       "out.\n\n") +
             result.said;
  }
  return {};
}

}  // namespace kelvari
