// Safe removal on loop devices the tests make: every mount of the drive's partitions unmounted
// and the data flushed, a loop device never detached; a busy mount named with the process that
// holds it; and the sysfs writes that switch a USB drive off, made into a sysfs tree of the
// test's own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/mounts.hpp"
#include "core/texts.hpp"
#include "mount/safe_removal.hpp"
#include "support/environment.hpp"
#include "support/loop_device.hpp"
#include "support/shell_command.hpp"

namespace kelvari::test {
namespace fs = std::filesystem;
namespace {

std::string name_of(const std::string& node) { return node.substr(5); }

// A sysfs tree as the kernel shows a USB stick: the disk's device link leads to its SCSI
// device, which hangs below the USB device; with remove_file the USB device can be removed,
// otherwise its port has a disable file. The disk has the partitions named.
struct FakeSysfs {
  FakeSysfs(const std::string& disk, bool remove_file, const std::vector<std::string>& partitions = {})
      : root(make_scratch_dir("sys")) {
    usb = root + "/devices/pci0000:00/0000:00:14.0/usb1/1-2";
    scsi = usb + "/1-2:1.0/host6/target6:0:0/6:0:0:0";
    port = root + "/devices/pci0000:00/0000:00:14.0/usb1/1-0:1.0/usb1-port2";
    fs::create_directories(scsi);
    fs::create_directories(port);
    write_file(usb + "/idVendor", "0781\n");
    write_file(scsi + "/delete", "");
    write_file(port + "/disable", "0\n");
    if (remove_file) write_file(usb + "/remove", "");
    fs::create_symlink("../1-0:1.0/usb1-port2", usb + "/port");
    fs::create_directories(root + "/block/" + disk);
    fs::create_symlink(scsi, root + "/block/" + disk + "/device");
    for (std::size_t i = 0; i < partitions.size(); ++i) {
      fs::create_directories(root + "/block/" + disk + "/" + partitions[i]);
      write_file(root + "/block/" + disk + "/" + partitions[i] + "/partition", std::to_string(i + 1) + "\n");
    }
  }
  std::string root, usb, scsi, port;
};

TEST(PowerOff, TheDiskIsDeletedThenItsUsbDeviceRemovedOrItsPortSwitchedOff) {
  KELVARI_REQUIRE_ROOT();
  const FakeSysfs removable("sdx", true);
  EXPECT_EQ(power_off_files("/dev/sdx", removable.root),
            (std::vector<std::string>{removable.root + "/block/sdx/device/delete", removable.usb + "/remove"}));
  const FakeSysfs port_only("sdy", false);
  EXPECT_EQ(power_off_files("/dev/sdy", port_only.root),
            (std::vector<std::string>{port_only.root + "/block/sdy/device/delete", port_only.usb + "/port/disable"}));
}

TEST(PowerOff, ALoopDeviceHasNothingToSwitchOff) {
  KELVARI_REQUIRE_ROOT();
  LoopDevice loop(16);
  EXPECT_TRUE(power_off_files(loop.path()).empty());
  EXPECT_EQ(disk_nodes(loop.path()), std::vector<std::string>{loop.path()});
}

TEST(SafeRemoval, EveryPartitionIsUnmountedAndFlushedAndTheLoopDeviceStaysAttached) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("parted");
  LoopDevice loop(48);
  loop.partition_gpt();
  loop.make_filesystem("ext4", "", loop.partition(1));
  const std::string first = make_scratch_dir("first"), second = make_scratch_dir("second");
  loop.mount_at(first, loop.partition(1));
  // The same partition mounted twice: both go.
  loop.mount_at(second, loop.partition(1));
  write_file(first + "/unwritten", std::string(100000, 'k'));

  const RemovalResult result = safely_remove(loop.path());
  EXPECT_EQ(result.status, RemovalStatus::flushed_only) << result.said;
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(result.unmounted.size(), 2u);
  EXPECT_FALSE(is_mounted(loop.partition(1)));
  EXPECT_TRUE(result.written.empty());
  EXPECT_TRUE(fs::exists("/sys/block/" + name_of(loop.path())));
  // What was written reached the device.
  const std::string again = make_scratch_dir("again");
  loop.mount_at(again, loop.partition(1));
  EXPECT_EQ(read_file(again + "/unwritten"), std::string(100000, 'k'));
}

TEST(SafeRemoval, AUsbDriveIsSwitchedOffThroughSysfsOnceItIsUnmounted) {
  KELVARI_REQUIRE_ROOT();
  LoopDevice loop(32, "ext4");
  const std::string dir = make_scratch_dir("usb");
  loop.mount_at(dir);
  const FakeSysfs sys(name_of(loop.path()), true);
  const RemovalResult result = safely_remove(loop.path(), sys.root);
  EXPECT_EQ(result.status, RemovalStatus::removed) << result.said;
  EXPECT_EQ(result.unmounted, std::vector<std::string>{dir});
  EXPECT_EQ(result.written,
            (std::vector<std::string>{sys.root + "/block/" + name_of(loop.path()) + "/device/delete", sys.usb + "/remove"}));
  EXPECT_EQ(read_file(sys.scsi + "/delete"), "1");
  EXPECT_EQ(read_file(sys.usb + "/remove"), "1");
  EXPECT_FALSE(is_mounted(loop.path()));
  is_english = true;
  EXPECT_NE(safe_removal_detail(loop.path(), result).find("can be pulled out now"), std::string::npos);
  is_english = false;
}

// A shell line of the test's own that ends in `exec sleep`, run in a process group of its own;
// the group is killed and every process of it reaped when the fixture goes away, even when the
// test fails. The test process takes in the group's orphans, so that none is left running.
class Sleeper {
 public:
  explicit Sleeper(const std::string& line) {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    std::string shell = "sh", flag = "-c", text = line;
    char* argv[] = {shell.data(), flag.data(), text.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    if (::posix_spawnp(&pid_, "sh", &actions, &attributes, argv, environ) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Sleeper() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    while (::waitpid(-pid_, nullptr, 0) > 0 || errno == EINTR) {
    }
  }
  Sleeper(const Sleeper&) = delete;
  Sleeper& operator=(const Sleeper&) = delete;

  // Once it runs sleep, after everything before it in the line; false when it ended first.
  bool sleeping() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
      if (read_file("/proc/" + std::to_string(pid_) + "/comm") == "sleep\n") return true;
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) != 0) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

std::string sleep_in(const std::string& dir) { return Command("cd").arg(dir).str() + " && exec sleep 600"; }

TEST(SafeRemoval, ABusyMountNamesTheProcessThatHoldsItAndNothingIsSwitchedOff) {
  KELVARI_REQUIRE_ROOT();
  LoopDevice loop(32, "ext4");
  const std::string dir = make_scratch_dir("busy");
  loop.mount_at(dir);
  const FakeSysfs sys(name_of(loop.path()), true);
  const Sleeper sitter(sleep_in(dir));
  ASSERT_TRUE(sitter.sleeping());

  const RemovalResult result = safely_remove(loop.path(), sys.root);
  EXPECT_EQ(result.status, RemovalStatus::busy) << result.said;
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(result.busy_mount, dir);
  EXPECT_NE(std::find(result.holders.begin(), result.holders.end(), Holder{sitter.pid(), "sleep"}), result.holders.end());
  EXPECT_TRUE(is_mounted(loop.path()));
  EXPECT_TRUE(result.written.empty());
  EXPECT_EQ(read_file(sys.scsi + "/delete"), "");
  is_english = true;
  EXPECT_NE(safe_removal_detail(loop.path(), result).find("sleep (PID " + std::to_string(sitter.pid()) + ")"),
            std::string::npos);
  is_english = false;
}

}  // namespace
}  // namespace kelvari::test
