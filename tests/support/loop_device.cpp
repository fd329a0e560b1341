/*
 * Creates, changes and removes loop devices through command-line tools, and keeps those changes
 * away from any device this process did not attach. A constructor prepares or accepts an image
 * under the scratch directory, attaches it with losetup and enters the resulting path in a
 * registry shared by the whole process. The helpers that format, partition, mount or swap first
 * pass through require_own_device, which needs both the registry entry and a backing file in the
 * scratch directory. Partition nodes appear with a delay, so the partitioning helpers wait for
 * them before returning. The destructor goes backwards: unmount, detach, leave the registry,
 * delete the image.
 */
#include "support/loop_device.hpp"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "support/shell_command.hpp"
#include "core/lines.hpp"
#include "format/format_pipeline.hpp"
#include "core/fstab.hpp"
#include "support/environment.hpp"

namespace kelvari::test {

namespace {

// Guards the set below; whoever calls registry() holds it for as long as the set is in use.
std::mutex registry_mutex;
std::set<std::string>& registry() {
  static std::set<std::string> devices;
  return devices;
}

// Strips trailing newlines and spaces only, such as the line end that command output and sysfs
// files carry; leading blanks stay.
std::string trim(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// /dev/loop7p2 -> /dev/loop7; /dev/loop7 -> /dev/loop7
std::string whole_device(const std::string& node) {
  // The 'p' of "loop" itself stands at index 8, so p > 9 demands a digit before the separator: in
  // /dev/loop7p2 it is found at 10 and cut there, while in /dev/loop7 the last 'p' is at 8 and the
  // node comes back unchanged.
  const auto p = node.rfind('p');
  if (node.rfind("/dev/loop", 0) == 0 && p != std::string::npos && p > 9 &&
      std::all_of(node.begin() + static_cast<long>(p) + 1, node.end(), ::isdigit) && p + 1 < node.size())
    return node.substr(0, p);
  return node;
}

// Asks the kernel through sysfs which file is behind the device now, rather than relying on what
// the fixture remembers. Takes a whole device, not a partition.
std::string backing_file(const std::string& device) {
  const std::string name = device.substr(device.rfind('/') + 1);
  return trim(read_file("/sys/block/" + name + "/loop/backing_file"));
}

// Looks up to 100 times, 50 ms apart, so a node that never comes costs about five seconds before
// the throw.
void wait_for_node(const std::string& node) {
  for (int i = 0; i < 100 && !file_exists(node); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!file_exists(node)) throw std::runtime_error(node + " did not appear");
}

}  // namespace

int sh(const std::string& command_text) {
  // Buffered output of the test is written out first, so that it stands before what the command
  // prints.
  std::fflush(nullptr);
  const int status = std::system(command_text.c_str());
  // A command that did not exit normally counts as 128, so callers comparing with 0 see a failure.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// The exit status is not handed on; callers judge by the text, as the constructors do when they
// look for a path starting with /dev/loop.
std::string output_of(const std::string& command_text) {
  std::string out;
  read_output(Command("sh").arg("-c").arg(command_text), 4096, [&](const std::string& piece) {
    out += piece;
    return true;
  });
  return out;
}

std::string probe_value(const std::string& device, const std::string& tag) {
  return trim(output_of(Command("blkid").arg("-p").arg("-s").arg(tag).arg("-o").arg("value").arg(device).str()));
}

std::string uuid_of(const std::string& device) { return probe_value(device, "UUID"); }

// A partition is judged by its whole device. The registry alone is not enough, since a loop number
// can be detached and reused by another process; the backing file shows whose it is now. The slash
// after the scratch directory keeps a sibling whose name merely begins the same from matching.
void require_own_device(const std::string& node) {
  const std::string device = whole_device(node);
  bool known;
  {
    std::lock_guard lock(registry_mutex);
    known = registry().count(device) > 0;
  }
  const std::string backing = known ? backing_file(device) : "";
  if (!known || backing.rfind(scratch_dir() + "/", 0) != 0)
    throw std::runtime_error("refusing to touch " + node + ": not a loop device this test made");
}

// Once the delegated constructor has finished, the object counts as constructed, so a throw from
// make_filesystem still runs the destructor, which detaches the device and deletes the image.
LoopDevice::LoopDevice(std::uint64_t size_mib, const std::string& fs_type, const std::string& label)
    : LoopDevice(size_mib, LoopOptions{}) {
  if (!fs_type.empty()) make_filesystem(fs_type, label);
}

LoopDevice::LoopDevice(const std::string& image, ReadOnly) : image_(image) {
  // Checked before anything is attached, because the fixture later deletes this file.
  if (image.rfind(scratch_dir() + "/", 0) != 0)
    throw std::runtime_error("refusing to attach " + image + ": not in the scratch directory");
  path_ = trim(output_of(Command("losetup").arg("--show").arg("--partscan").arg("--read-only").arg("--find").arg(image).str()));
  if (path_.rfind("/dev/loop", 0) != 0) throw std::runtime_error("losetup failed for " + image);
  std::lock_guard lock(registry_mutex);
  registry().insert(path_);
}

LoopDevice::LoopDevice(std::uint64_t size_mib, const LoopOptions& options) {
  // make_scratch_dir has already made its directory, whereas the path under backing_dir is still a
  // template that mkdtemp fills in place. The check comes between the two, so nothing is created
  // outside the scratch directory.
  std::string dir = options.backing_dir.empty() ? make_scratch_dir("loop") : options.backing_dir + "/loop.XXXXXX";
  if (dir.rfind(scratch_dir() + "/", 0) != 0) throw std::runtime_error(dir + " is not in the scratch directory");
  if (!options.backing_dir.empty() && !mkdtemp(dir.data())) throw std::runtime_error("cannot make " + dir);
  image_ = dir + "/disk.img";
  {
    std::ofstream create(image_);
  }
  // Extends the empty file to its full size without writing data, so it stays sparse; the shift
  // turns MiB into bytes, 32 becoming 33554432.
  if (::truncate(image_.c_str(), static_cast<off_t>(size_mib << 20)) != 0)
    throw std::runtime_error("cannot size " + image_);
  // Holds the options common to every attempt; each attempt adds its own arguments to a copy, so a
  // refused number does not linger in the next command.
  Command attach("losetup");
  attach.arg("--show").arg("--partscan");
  if (options.sector_size > 0) attach.arg("--sector-size").arg(std::to_string(options.sector_size));
  if (options.name_extends.empty()) {
    path_ = trim(output_of(Command(attach).arg("--find").arg(image_).str()));
  } else {
    // losetup makes the node of a number not yet in use; a number another process holds is
    // refused, and the next one is tried: one digit more, then two.
    for (int suffix = 0; suffix < 110 && path_.rfind("/dev/loop", 0) != 0; ++suffix) {
      // Suffixes 0 to 9 give one digit; from 10 on, adding 90 and dropping the leading 1 keeps the
      // zero: 17 becomes 107, then "07", so /dev/loop3 is tried as /dev/loop307.
      const std::string digits = suffix < 10 ? std::to_string(suffix) : std::to_string(suffix - 10 + 100).substr(1);
      path_ = trim(output_of(
          Command(attach).arg(options.name_extends + digits).arg(image_).discard_stderr().str()));
    }
  }
  // Covers both branches: a failed losetup prints no device path, which leaves path_ without the
  // prefix.
  if (path_.rfind("/dev/loop", 0) != 0)
    throw std::runtime_error("losetup failed for " + image_ + (options.name_extends.empty() ? "" : " after " + options.name_extends));
  {
    std::lock_guard lock(registry_mutex);
    registry().insert(path_);
  }
}

LoopDevice::~LoopDevice() {
  if (!attached_) {
    unlink(image_.c_str());
    return;
  }
  // Unmount everything of this device that is mounted in this namespace, innermost first.
  std::vector<std::string> mount_points;
  // The mount points are collected first and unmounted afterwards, so the table does not change
  // while it is read. Comparing whole devices also catches mounted partitions.
  for_each_line(mounts_path, [&](const std::string& line) {
    const auto space = line.find(' ');
    const std::string source = line.substr(0, space);
    if (whole_device(source) == path_) {
      const auto end = line.find(' ', space + 1);
      mount_points.push_back(line.substr(space + 1, end - space - 1));
    }
    return true;
  });
  std::reverse(mount_points.begin(), mount_points.end());
  for (const auto& point : mount_points) {
    // /proc/mounts writes a space as \040; umount needs the real path.
    sh(Command("umount").arg("-l").arg(unescape_fstab_field(point)).discard_output().str());
  }
  // Detached only while it still reads this fixture's image: a number that something else
  // detached meanwhile may belong to another process's device by now.
  if (backing_file(path_) == image_) sh(Command("losetup").arg("-d").arg(path_).discard_output().str());
  {
    std::lock_guard lock(registry_mutex);
    registry().erase(path_);
  }
  unlink(image_.c_str());
}

std::string LoopDevice::partition(int n) const { return path_ + "p" + std::to_string(n); }

// An empty node means the whole device. The command starts as mkswap and is replaced entirely when
// fs_type is a known filesystem; a type that is neither known nor "swap" throws before anything is
// run.
void LoopDevice::make_filesystem(const std::string& fs_type, const std::string& label,
                                 const std::string& node) const {
  const std::string target = node.empty() ? path_ : node;
  require_own_device(target);
  Command command("mkswap");
  if (const Filesystem* filesystem = find_filesystem(fs_type)) {
    command = Command(filesystem_command(*filesystem, label, target));
  } else if (fs_type == "swap") {
    if (!label.empty()) command.arg("-L").arg(label);
    command.arg(target);
  } else {
    throw std::runtime_error("no filesystem " + fs_type + " to make");
  }
  command.discard_output();
  if (sh(command.str()) != 0) throw std::runtime_error("formatting " + target + " as " + fs_type + " failed");
}

void LoopDevice::mount_at(const std::string& dir, const std::string& node) const {
  const std::string source = node.empty() ? path_ : node;
  require_own_device(source);
  sh(Command("mkdir").arg("-p").arg(dir).str());
  if (sh(Command("mount").arg(source).arg(dir).str()) != 0)
    throw std::runtime_error("mounting " + source + " at " + dir + " failed");
}

// The statuses of parted are not looked at; a failure shows when the node of partition 1 does not
// appear and the wait throws.
void LoopDevice::partition_gpt() const {
  require_own_device(path_);
  sh(Command("parted").arg("-s").arg(path_).arg("mklabel").arg("gpt").discard_output().str());
  sh(Command("parted").arg("-s").arg(path_).arg("mkpart").arg("primary").arg("0%").arg("100%").discard_output().str());
  wait_for_node(partition(1));
}

void LoopDevice::write_table(const std::string& sfdisk_script, int partitions) const {
  // The script goes to printf as the argument of %s, so percent signs and backslashes in it reach
  // sfdisk unchanged. The status of a shell pipeline is that of its last command, here sfdisk.
  require_own_device(path_);
  if (sh(Command("printf").arg("%s").arg(sfdisk_script)
             .pipe_to(Command("sfdisk").arg("-q").arg("--wipe").arg("always").arg(path_).discard_output())
             .str()) != 0)
    throw std::runtime_error("sfdisk could not write the table of " + path_);
  // partx adds the partitions one by one, also where the kernel reads no table itself.
  sh(Command("partx").arg("--update").arg(path_).discard_output().str());
  for (int n = 1; n <= partitions; ++n) wait_for_node(partition(n));
}

void LoopDevice::name_partition(int n, const std::string& name) const {
  require_own_device(path_);
  // parted reads a name with blanks only when it is quoted inside its argument.
  if (sh(Command("parted").arg("-s").arg(path_).arg("name").arg(std::to_string(n)).arg("'" + name + "'")
             .discard_output().str()) != 0)
    throw std::runtime_error("naming partition " + std::to_string(n) + " of " + path_ + " failed");
  wait_for_node(partition(n));
}

// The copy keeps its holes, so a mostly empty image stays small on disk. This fixture does not
// delete it; the caller may hand it to swap_image or to a read-only LoopDevice, which then owns
// it.
std::string LoopDevice::copy_image() const {
  const std::string copy = make_scratch_dir("image") + "/disk.img";
  if (sh(Command("cp").arg("--sparse=always").arg(image_).arg(copy).str()) != 0)
    throw std::runtime_error("cannot copy " + image_);
  return copy;
}

void LoopDevice::swap_image(const std::string& image) {
  require_own_device(path_);
  if (image.rfind(scratch_dir() + "/", 0) != 0)
    throw std::runtime_error("refusing to attach " + image + ": not in the scratch directory");
  const int backing = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
  if (backing < 0) throw std::runtime_error("cannot open " + image);
  const int device = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  const bool swapped = device >= 0 && ioctl(device, LOOP_CHANGE_FD, backing) == 0;
  // Saved before the close calls, which may overwrite errno; it belongs to the open of the device
  // or to the ioctl, whichever failed.
  const int error = errno;
  if (device >= 0) close(device);
  close(backing);
  if (!swapped)
    throw std::runtime_error("cannot swap the image of " + path_ + " (read-only, same size?): " + std::strerror(error));
  // Only after a successful swap does the old image go and the new one become owned. image_ must
  // follow the kernel's backing file, or the destructor's comparison would fail and leave the
  // device attached.
  unlink(image_.c_str());
  image_ = image;
}

std::string LoopDevice::read_start(std::size_t bytes) const {
  std::ifstream in(path_, std::ios::binary);
  std::string data(bytes, '\0');
  in.read(data.data(), static_cast<std::streamsize>(bytes));
  // Cut to what was really read: a device shorter than the request gives fewer bytes, and one that
  // cannot be opened gives an empty string.
  data.resize(static_cast<std::size_t>(in.gcount()));
  return data;
}

}  // namespace kelvari::test
