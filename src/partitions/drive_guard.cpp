/*
 * Decides whether a whole drive may be changed, then keeps it from others while it is.
 * check_drive() goes from the sysfs entry to the identity, the system disks and the uses, and
 * stops at the first reason to refuse. DriveHold comes after it and settles what may have changed
 * since: it takes the exclusive open first and the lock second, retrying each for up to the grace
 * time, and one descriptor carries both.
 */
#include "partitions/drive_guard.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "core/lines.hpp"
#include "core/mounts.hpp"
#include "core/strings.hpp"
#include "inventory/system_disks.hpp"

namespace kelvari {

namespace fs = std::filesystem;

namespace {

// A prober (blkid from udev, a scan) opens a drive for a moment; a hold of the drive that lasts
// longer than this is a use.
constexpr auto grace = std::chrono::seconds(2);
constexpr auto grace_step = std::chrono::milliseconds(50);

}  // namespace

std::vector<DriveUse> find_drive_uses(const std::string& disk) {
  std::vector<DriveUse> uses;
  const std::vector<std::string> nodes = disk_nodes(disk);
  const std::set<std::string> wanted(nodes.begin(), nodes.end());
  const MountTable mounts;
  for (const std::string& node : nodes) {
    const std::string point = mounts.mount_point(node);
    if (!point.empty()) uses.push_back({DriveUse::Kind::mounted, node, point, processes_using(point)});
  }
  for (const SwapArea& area : active_swap_areas())
    if (wanted.count(area.name)) uses.push_back({DriveUse::Kind::swap, area.name, {}, {}});
  for (const std::string& node : nodes) {
    // With an error code the iterator starts out empty instead of throwing when there is no
    // holders directory, so such a node adds nothing.
    std::error_code error;
    for (const auto& holder : fs::directory_iterator(fs::path("/sys/class/block") / sysfs_name(node) / "holders", error))
      uses.push_back({DriveUse::Kind::holder, node, node_of(holder.path().filename().string()), {}});
  }
  return uses;
}

GuardCheck check_drive(const DriveChoice& choice) {
  GuardCheck check;
  check.entry = entry_of_node(choice.node);
  const BlockEntry* entry = check.entry ? &*check.entry : nullptr;
  if (!entry || entry->is_partition() || entry->sectors == 0 || !entry->slaves.empty() ||
      (entry->nature != DeviceNature::drive && entry->nature != DeviceNature::loop)) {
    check.refusal = GuardRefusal::not_a_drive;
    return check;
  }
  if (!same_device(choice.identity, read_device_identity(choice.node))) {
    check.refusal = GuardRefusal::drive_changed;
    return check;
  }
  const SystemDisks system = read_system_disks();
  // Each node of the disk is tested, so a single partition that carries the system rules out the
  // whole drive.
  for (const std::string& node : disk_nodes(choice.node))
    if (system.on_system_disk(node) || system.holds_system(node)) {
      check.refusal = GuardRefusal::system_disk;
      return check;
    }
  check.uses = find_drive_uses(choice.node);
  if (!check.uses.empty()) check.refusal = GuardRefusal::in_use;
  return check;
}

DriveHold::DriveHold(const std::string& disk) {
  const auto deadline = std::chrono::steady_clock::now() + grace;
  for (;;) {
    // Without O_CREAT, O_EXCL on a block device makes Linux answer EBUSY while it is mounted or
    // claimed. O_CLOEXEC keeps the descriptor out of programs started meanwhile, where a copy
    // would prolong the claim and the lock.
    fd_ = ::open(disk.c_str(), O_RDWR | O_EXCL | O_CLOEXEC);
    if (fd_ >= 0) break;
    error_ = errno;
    // Only EBUSY can pass by waiting; an error such as EROFS ends the loop at once.
    if (error_ != EBUSY || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(grace_step);
  }
  if (fd_ < 0) {
    use_ = {DriveUse::Kind::claimed, disk, {}, {}};
    // Once a partition is claimed, the kernel refuses the disk's exclusive open: name the
    // partition.
    if (error_ == EBUSY)
      for (const std::string& node : disk_nodes(disk)) {
        if (node == disk) continue;
        const int fd = ::open(node.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
        if (fd >= 0) {
          ::close(fd);
        } else if (errno == EBUSY) {
          use_.node = node;
          break;
        }
      }
    return;
  }
  // udev does not probe a drive while another holds its lock; the lock is taken for a moment by
  // udev itself, and held by a tool that partitions it (sfdisk --lock).
  const auto lock_deadline = std::chrono::steady_clock::now() + grace;
  // The lock is asked for without blocking, since a blocking flock could wait past the deadline.
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= lock_deadline) {
      error_ = EBUSY;
      use_ = {DriveUse::Kind::claimed, disk, {}, {}};
      ::close(fd_);
      // This makes the object test false and keeps the destructor from closing the descriptor
      // again.
      fd_ = -1;
      return;
    }
    std::this_thread::sleep_for(grace_step);
  }
  // An earlier try may have left EBUSY here before a later one succeeded.
  error_ = 0;
}

DriveHold::~DriveHold() {
  if (fd_ >= 0) ::close(fd_);
}

// The descriptor is closed even when the flush fails, and the first failure is the one reported.
// On success the text is left untouched, which tell_kernel() relies on when it tests for an empty
// string. A second call finds no descriptor and returns true.
bool DriveHold::release(std::string& failure) {
  if (fd_ < 0) return true;
  bool ok = true;
  if (::fsync(fd_) != 0) {
    failure = system_message(errno);
    ok = false;
  }
  if (::close(fd_) != 0 && ok) {
    failure = system_message(errno);
    ok = false;
  }
  fd_ = -1;
  return ok;
}

}  // namespace kelvari
