// Order matters: nothing is switched off while anything still uses the drive. What would stop
// the removal in any case (a mount in another mount namespace that our own unmount does not take
// along, a program writing to a node) is looked for before anything here is unmounted, so that a
// refused removal leaves this namespace's mounts as they were. The mounts here are checked for
// holders only after umount has refused, so that a quick reader that lets go in time does not
// stop the removal. Once they are gone, everything is looked for again, and then each node is
// opened exclusively, which the kernel refuses while any namespace has it mounted or anything
// else claims it, even where no program can be named. The disk's exclusive open is kept through
// the flush and the switching off, so that nothing mounts it or a partition of it in between; a
// writer needs no claim and is looked for once more right before switching off. Readers are no
// reason to refuse (udev's probe and our own scanner's come and go at any time), nor is a writer
// or an exclusive open that lasts a moment only, as probers make them. The sysfs files are found
// before the first write, since deleting the disk takes its sysfs directory away with it.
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
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

#include "core/lines.hpp"
#include "core/mounts.hpp"
#include "core/process.hpp"
#include "inventory/block_sysfs.hpp"
#include "inventory/destructive_log.hpp"
#include "inventory/system_disks.hpp"
#include "mount/mount_steps.hpp"
#include "mount/mount_steps_texts.hpp"
#include "mount/safe_removal_texts.hpp"

namespace kelvari {

namespace fs = std::filesystem;

namespace {

bool present(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

// Without waiting for a network or FUSE filesystem whose server went away: the inode the kernel
// already holds knows its device.
bool same_device(const std::string& path, dev_t device) {
  struct statx status {};
  return ::statx(AT_FDCWD, path.c_str(), AT_STATX_DONT_SYNC, STATX_INO, &status) == 0 &&
         makedev(status.stx_dev_major, status.stx_dev_minor) == device;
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
  for (const SwapArea& area : active_swap_areas())
    if (wanted.count(area.name)) return area.name + ": swap";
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

// The names in a directory, read without throwing: a process's fd and /proc itself change while
// they are read.
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* stream = ::opendir(dir.c_str());
  if (!stream) return names;
  while (const dirent* entry = ::readdir(stream))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  ::closedir(stream);
  return names;
}

std::vector<int> process_ids() {
  std::vector<int> pids;
  for (const std::string& name : entries("/proc"))
    if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      pids.push_back(std::atoi(name.c_str()));
  std::sort(pids.begin(), pids.end());
  return pids;
}

std::string process_dir(int pid) { return "/proc/" + std::to_string(pid); }

// False for a process that is gone.
bool named(int pid, Holder& holder) {
  std::ifstream comm(process_dir(pid) + "/comm");
  holder.pid = pid;
  return static_cast<bool>(std::getline(comm, holder.name));
}

std::string link_text(const std::string& path) {
  std::error_code error;
  const fs::path target = fs::read_symlink(path, error);
  return error ? std::string() : target.string();
}

class Descriptor {
 public:
  Descriptor() = default;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// The drive's nodes (the disk first) and the device numbers they stand for: a container's own
// /dev, a mount elsewhere and another name for the same node all agree on the number.
struct Drive {
  std::vector<std::string> nodes;
  std::map<dev_t, std::string> numbers;
};

Drive drive_of(const std::vector<std::string>& nodes) {
  Drive drive{nodes, {}};
  for (const std::string& node : nodes) {
    struct stat status {};
    if (::stat(node.c_str(), &status) == 0 && S_ISBLK(status.st_mode)) drive.numbers.emplace(status.st_rdev, node);
  }
  return drive;
}

// One line of a mountinfo file: "ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [TAG...] - TYPE SOURCE
// SUPER-OPTIONS".
struct MountLine {
  dev_t number = 0;
  std::string mount_point;        // relative to the reading process's root
  std::vector<std::string> tags;  // shared:N, master:N, ...
  std::string source;
};

bool parse_mountinfo(const std::string& line, MountLine& mount) {
  std::istringstream fields(line);
  std::string id, parent, numbers, root, point, options, word, type;
  if (!(fields >> id >> parent >> numbers >> root >> point >> options)) return false;
  unsigned major = 0, minor = 0;
  if (std::sscanf(numbers.c_str(), "%u:%u", &major, &minor) != 2) return false;
  mount.number = makedev(major, minor);
  mount.mount_point = unescape_fstab_field(point);
  mount.tags.clear();
  while (fields >> word && word != "-") mount.tags.push_back(word);
  mount.source.clear();
  if (fields >> type >> mount.source) mount.source = unescape_fstab_field(mount.source);
  return true;
}

// The drive's node a mount is of, or empty.
std::string node_mounted(const Drive& drive, const MountLine& mount) {
  const auto numbered = drive.numbers.find(mount.number);
  if (numbered != drive.numbers.end()) return numbered->second;
  // Btrfs gives its mounts a device number of its own; the source still names the node.
  if (std::find(drive.nodes.begin(), drive.nodes.end(), mount.source) != drive.nodes.end()) return mount.source;
  return {};
}

// The peer groups of this namespace's mounts of the drive. Where the mount table is shared
// (systemd's, for one), a service's private namespace holds a copy of each of our mounts, as a
// peer (shared:N) or a slave (master:N) of it, and our unmount takes that copy along.
std::set<std::string> peer_groups_here(const Drive& drive) {
  std::set<std::string> groups;
  MountLine mount;
  for_each_line(mountinfo_path, [&](const std::string& line) {
    if (parse_mountinfo(line, mount) && !node_mounted(drive, mount).empty())
      for (const std::string& tag : mount.tags)
        if (tag.rfind("shared:", 0) == 0) groups.insert(tag.substr(7));
    return true;
  });
  return groups;
}

bool goes_with_ours(const MountLine& mount, const std::set<std::string>& groups) {
  for (const std::string& tag : mount.tags)
    for (const std::string prefix : {"shared:", "master:"})
      if (tag.rfind(prefix, 0) == 0 && groups.count(tag.substr(prefix.size()))) return true;
  return false;
}

constexpr std::size_t named_per_namespace = 10;

// The drive's mounts in every other mount namespace that has a process, less those that our
// own unmount takes along (peers and slaves of groups).
std::vector<OtherNamespace> mounts_elsewhere(const Drive& drive, const std::set<std::string>& groups) {
  const std::string own = link_text("/proc/self/ns/mnt");
  std::map<std::string, std::vector<int>> namespaces;
  for (const int pid : process_ids()) {
    const std::string space = link_text(process_dir(pid) + "/ns/mnt");
    if (!space.empty() && space != own) namespaces[space].push_back(pid);
  }
  std::vector<OtherNamespace> found;
  for (const auto& [space, pids] : namespaces) {
    OtherNamespace other;
    MountLine mount;
    for (const int pid : pids) {
      // A namespace always has a mount; a process that ended meanwhile shows none.
      int lines = 0;
      for_each_line(process_dir(pid) + "/mountinfo", [&](const std::string& line) {
        ++lines;
        if (!parse_mountinfo(line, mount) || goes_with_ours(mount, groups)) return true;
        const std::string node = node_mounted(drive, mount);
        MountElsewhere elsewhere{node, mount.mount_point};
        if (!node.empty() && std::find(other.mounts.begin(), other.mounts.end(), elsewhere) == other.mounts.end())
          other.mounts.push_back(std::move(elsewhere));
        return true;
      });
      if (lines > 0) break;
    }
    if (other.mounts.empty()) continue;
    for (std::size_t i = 0; i < pids.size(); ++i) {
      if (other.processes.size() == named_per_namespace) {
        other.more = pids.size() - i;
        break;
      }
      Holder holder;
      if (named(pids[i], holder)) other.processes.push_back(std::move(holder));
    }
    found.push_back(std::move(other));
  }
  return found;
}

bool opened_for_writing(const std::string& fdinfo) {
  bool writing = false;
  for_each_line(fdinfo, [&](const std::string& line) {
    if (line.rfind("flags:", 0) != 0) return true;
    writing = (std::strtoul(line.c_str() + 6, nullptr, 8) & O_ACCMODE) != O_RDONLY;
    return false;
  });
  return writing;
}

// Every other process's open nodes of the drive (only those open for writing, when asked).
std::vector<OpenNode> open_nodes(const Drive& drive, bool writing_only) {
  std::vector<OpenNode> found;
  const int self = static_cast<int>(::getpid());
  for (const int pid : process_ids()) {
    if (pid == self) continue;
    const std::string dir = process_dir(pid);
    std::set<std::string> held;
    for (const std::string& fd : entries(dir + "/fd")) {
      // Without waiting for a network or FUSE filesystem whose server went away: a block
      // device's number is in the inode the kernel already holds.
      struct statx target {};
      if (::statx(AT_FDCWD, (dir + "/fd/" + fd).c_str(), AT_STATX_DONT_SYNC, STATX_TYPE, &target) != 0 ||
          !S_ISBLK(target.stx_mode))
        continue;
      const auto numbered = drive.numbers.find(makedev(target.stx_rdev_major, target.stx_rdev_minor));
      if (numbered == drive.numbers.end()) continue;
      if (writing_only && !opened_for_writing(dir + "/fdinfo/" + fd)) continue;
      held.insert(numbered->second);
    }
    Holder holder;
    if (held.empty() || !named(pid, holder)) continue;
    for (const std::string& node : held) found.push_back({holder, node});
  }
  return found;
}

// How long a program that opened a node for a moment gets to let go of it again.
constexpr auto grace = std::chrono::seconds(2);
constexpr auto grace_step = std::chrono::milliseconds(100);

// Probers open a node for writing for a moment (smartctl's SCSI pass-through, losetup trying a
// device it took for free, parted's scan): only a writer seen all through the grace counts.
std::vector<OpenNode> lasting_writers(const Drive& drive) {
  std::vector<OpenNode> writers = open_nodes(drive, true);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (!writers.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(grace_step);
    const std::vector<OpenNode> now = open_nodes(drive, true);
    std::erase_if(writers, [&](const OpenNode& writer) {
      return std::none_of(now.begin(), now.end(), [&](const OpenNode& open) {
        return open.process.pid == writer.process.pid && open.node == writer.node;
      });
    });
  }
  return writers;
}

// What would use the drive once this namespace's mounts are gone; true when the removal stops.
bool still_used(const Drive& drive, const std::set<std::string>& groups, RemovalResult& result) {
  result.elsewhere = mounts_elsewhere(drive, groups);
  result.writers = lasting_writers(drive);
  if (!result.elsewhere.empty())
    result.status = RemovalStatus::mounted_elsewhere;
  else if (!result.writers.empty())
    result.status = RemovalStatus::open_for_writing;
  else
    return false;
  return true;
}

// The first node the kernel will not open exclusively, or empty; the disk's own exclusive open
// stays in whole. Partitions first: once the disk is claimed, the kernel refuses every claim of
// its partitions, ours included.
std::string refused_exclusive(const std::vector<std::string>& nodes, Descriptor& whole) {
  for (std::size_t i = nodes.size(); i-- > 0;) {
    const int fd = ::open(nodes[i].c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    if (fd < 0) {
      if (errno == EBUSY) return nodes[i];
      continue;
    }
    if (i == 0)
      whole.reset(fd);
    else
      ::close(fd);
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

// Once this namespace's mounts are gone: what still uses the drive, every mount elsewhere
// counted now, and at last the kernel's own word through an exclusive open. True when the removal
// stops; otherwise whole holds the disk's exclusive open.
bool claimed_by_others(const Drive& drive, RemovalResult& result, Descriptor& whole) {
  if (still_used(drive, {}, result)) return true;
  // A tool's exclusive open for a moment is let go of as well.
  const auto deadline = std::chrono::steady_clock::now() + grace;
  result.held_node = refused_exclusive(drive.nodes, whole);
  while (!result.held_node.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(grace_step);
    result.held_node = refused_exclusive(drive.nodes, whole);
  }
  if (result.held_node.empty()) return false;
  for (const OpenNode& open : open_nodes(drive, false))
    if (open.node == result.held_node) result.holders.push_back(open.process);
  result.status = RemovalStatus::held_exclusively;
  return true;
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
  StepLog& log = result.log;
  const std::vector<std::string> nodes = disk_nodes(disk, sys);
  if (nodes.empty()) {
    result.status = RemovalStatus::not_a_disk;
    return result;
  }
  // Each look for what uses the drive is a step of the record, with what it found.
  const auto looked = [&](bool stopped) {
    log.finish(!stopped, removal_check_meaning(result, stopped));
    return stopped;
  };
  log.begin(users_check_step(disk));
  const SystemDisks system = read_system_disks();
  for (const std::string& node : nodes)
    if (system.on_system_disk(node) || system.holds_system(node)) {
      result.status = RemovalStatus::system_disk;
      looked(true);
      return result;
    }
  result.used_by = used_by(nodes, sys, sysfs_name(disk));
  if (!result.used_by.empty()) {
    result.status = RemovalStatus::in_use;
    looked(true);
    return result;
  }
  const Drive drive = drive_of(nodes);
  if (looked(still_used(drive, peer_groups_here(drive), result))) return result;

  const std::vector<std::string> before = mounts_of(nodes);
  for (const std::string& point : before) {
    const RunResult umount = run_step({"umount", point}, removal_umount_step(point), log);
    if (umount.ok()) {
      result.unmounted.push_back(point);
      continue;
    }
    result.said = last_lines(umount.err);
    log.begin(holders_step(point));
    result.holders = processes_using(point);
    log.finish(result.holders.empty(), holders_meaning(result.holders));
    result.busy_mount = point;
    result.status = result.holders.empty() ? RemovalStatus::unmount_failed : RemovalStatus::busy;
    return result;
  }
  // Mounted again while we worked, or under a name umount did not reach.
  log.begin(unmounted_check_step(disk));
  const std::vector<std::string> left = mounts_of(nodes);
  log.finish(left.empty(), still_mounted_meaning(left));
  if (!left.empty()) {
    result.busy_mount = left.front();
    result.holders = processes_using(left.front());
    result.status = RemovalStatus::unmount_failed;
    return result;
  }

  // From here on the disk's exclusive open is held, so nothing mounts it or a partition of it.
  Descriptor whole;
  log.begin(claim_step(disk));
  if (looked(claimed_by_others(drive, result, whole))) return result;
  log.begin(flush_step(disk));
  result.said = flush(nodes);
  log.finish(result.said.empty(), as_said(result.said));
  if (!result.said.empty()) {
    result.status = RemovalStatus::flush_failed;
    return result;
  }
  // A writer needs no claim, and may have started while the data was flushed.
  log.begin(writers_check_step(disk));
  if (looked(still_used(drive, {}, result))) return result;
  const std::vector<std::string> files = power_off_files(disk, sys);
  if (files.empty()) {
    result.status = RemovalStatus::flushed_only;
    return result;
  }
  // Once the disk's delete is written, sysfs no longer knows its model and serial.
  const std::string described = device_for_log(disk);
  for (const std::string& file : files) {
    std::string failure;
    log.begin(power_off_step(file));
    const bool written = write_one(file, failure);
    log.finish(written, as_said(failure));
    log_destructive_step_of(described, "switched off: wrote 1 to " + file, written, failure);
    if (!written) {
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

}  // namespace kelvari
