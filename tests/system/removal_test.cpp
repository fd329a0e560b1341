// Safe removal on loop devices the tests make: every mount of the drive's partitions unmounted
// and the data flushed, a loop device never detached; a busy mount, a mount in another mount
// namespace and a program writing to a node each named with the programs behind them, and
// nothing switched off; and the sysfs writes that switch a USB drive off, made into a sysfs tree
// of the test's own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "core/mounts.hpp"
#include "core/texts.hpp"
#include "mount/safe_removal.hpp"
#include "mount/safe_removal_texts.hpp"
#include "support/environment.hpp"
#include "support/loop_device.hpp"
#include "support/scratch_mount.hpp"
#include "support/shell_command.hpp"
#include "support/system_log.hpp"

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
  if (!in_private_mount_namespace()) GTEST_SKIP() << "needs a private mount namespace";
  LoopDevice loop(32, "ext4");
  const std::string dir = make_scratch_dir("usb");
  loop.mount_at(dir);
  const FakeSysfs sys(name_of(loop.path()), true);
  SystemLog log;
  const RemovalResult result = safely_remove(loop.path(), sys.root);
  EXPECT_EQ(result.status, RemovalStatus::removed) << result.said;
  EXPECT_EQ(result.unmounted, std::vector<std::string>{dir});
  const std::vector<std::string> files{sys.root + "/block/" + name_of(loop.path()) + "/device/delete", sys.usb + "/remove"};
  EXPECT_EQ(result.written, files);
  // Each write that switches it off is a line of the system log, naming the drive as it was.
  const std::string drive = loop.path() + " (image " + loop.image() + ", 32.0 MiB)";
  EXPECT_EQ(log.messages(2), (std::vector<std::string>{drive + ": switched off: wrote 1 to " + files[0] + ": done",
                                                       drive + ": switched off: wrote 1 to " + files[1] + ": done"}));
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

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string detail_in_english(const std::string& disk, const RemovalResult& result) {
  is_english = true;
  std::string detail = safe_removal_detail(disk, result);
  is_english = false;
  return detail;
}

// Whether the process's mount namespace has a mount at dir (the fifth field of mountinfo).
bool mounted_in(pid_t pid, const std::string& dir) {
  std::istringstream lines(read_file("/proc/" + std::to_string(pid) + "/mountinfo"));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string id, parent, numbers, root, point;
    if (fields >> id >> parent >> numbers >> root >> point && point == dir) return true;
  }
  return false;
}

// A drive with one ext4 partition, as FakeSysfs shows a USB stick, nothing mounted yet.
struct PartitionedStick {
  PartitionedStick() {
    loop.partition_gpt();
    loop.make_filesystem("ext4", "", loop.partition(1));
  }
  LoopDevice loop{48};
  FakeSysfs sys{name_of(loop.path()), true, {name_of(loop.partition(1))}};
};

struct ElsewhereCase {
  const char* name;
  bool also_here;    // the partition mounted here too, before the other namespace was made
  int more_in_there;  // processes of the other namespace besides the one that mounted it
};

void PrintTo(const ElsewhereCase& c, std::ostream* out) { *out << c.name; }

class MountedElsewhere : public testing::TestWithParam<ElsewhereCase> {};

// The other namespace's mount still there, its programs named (ten at most, and how many more),
// nothing unmounted here and nothing switched off.
TEST_P(MountedElsewhere, StopsTheRemovalAndNamesThatNamespacesPrograms) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("parted");
  KELVARI_REQUIRE_TOOL("unshare");
  const ElsewhereCase& c = GetParam();
  const PartitionedStick stick;
  const std::string partition = stick.loop.partition(1);
  const std::string here = make_scratch_dir("here"), there = make_scratch_dir("there");
  if (c.also_here) stick.loop.mount_at(here, partition);
  const std::string others = c.more_in_there ? "for i in $(seq " + std::to_string(c.more_in_there) +
                                                   "); do sleep 600 & done; "
                                             : "";
  const Sleeper other(
      "exec " + Command("unshare")
                    .arg("--mount")
                    .arg("--propagation")
                    .arg("private")
                    .arg("sh")
                    .arg("-c")
                    .arg(Command("mount").arg(partition).arg(there).str() + " && " + others + "exec sleep 600")
                    .str());
  ASSERT_TRUE(other.sleeping());
  ASSERT_TRUE(mounted_in(other.pid(), there));

  const RemovalResult result = safely_remove(stick.loop.path(), stick.sys.root);
  EXPECT_EQ(result.status, RemovalStatus::mounted_elsewhere) << result.said;
  EXPECT_FALSE(result.ok());
  ASSERT_EQ(result.elsewhere.size(), 1u);
  const OtherNamespace& seen = result.elsewhere.front();
  EXPECT_NE(std::find(seen.mounts.begin(), seen.mounts.end(), MountElsewhere{partition, there}), seen.mounts.end());
  const std::string detail = detail_in_english(stick.loop.path(), result);
  EXPECT_TRUE(contains(detail, partition + " at " + there)) << detail;
  if (c.more_in_there == 0) {
    EXPECT_EQ(seen.processes, (std::vector<Holder>{Holder{other.pid(), "sleep"}}));
    EXPECT_EQ(seen.more, 0u);
    EXPECT_TRUE(contains(detail, "sleep (PID " + std::to_string(other.pid()) + ")")) << detail;
  } else {
    EXPECT_EQ(seen.processes.size(), 10u);
    EXPECT_EQ(seen.more, static_cast<std::size_t>(c.more_in_there + 1) - 10);
    EXPECT_TRUE(contains(detail, "and " + std::to_string(c.more_in_there + 1 - 10) + " more programs")) << detail;
  }
  EXPECT_TRUE(result.unmounted.empty());
  EXPECT_EQ(is_mounted(partition), c.also_here);
  EXPECT_TRUE(mounted_in(other.pid(), there));
  EXPECT_TRUE(result.written.empty());
  EXPECT_EQ(read_file(stick.sys.scsi + "/delete"), "");
  EXPECT_EQ(read_file(stick.sys.usb + "/remove"), "");
}

INSTANTIATE_TEST_SUITE_P(SafeRemoval, MountedElsewhere,
                         testing::Values(ElsewhereCase{"OnlyThereByACrowd", false, 11},
                                         ElsewhereCase{"AlsoHere", true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct OpenCase {
  const char* name;
  const char* redirection;  // the shell's: ">" opens for writing, "<" for reading
  bool of_partition;        // the partition's node held, not the disk's
  bool mounted_here;        // the partition mounted here as well
  bool refused;
};

void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.name; }

class HeldOpen : public testing::TestWithParam<OpenCase> {};

// A program writing to the disk or a partition stops the removal before anything is unmounted,
// named with its PID; one that only reads does not.
TEST_P(HeldOpen, AWriterStopsTheRemovalAndAReaderDoesNot) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("parted");
  const OpenCase& c = GetParam();
  const PartitionedStick stick;
  const std::string partition = stick.loop.partition(1);
  const std::string node = c.of_partition ? partition : stick.loop.path();
  const std::string here = make_scratch_dir("here");
  if (c.mounted_here) stick.loop.mount_at(here, partition);
  const Sleeper program("exec 3" + std::string(c.redirection) + Command(node).str() + "; exec sleep 600");
  ASSERT_TRUE(program.sleeping());

  const RemovalResult result = safely_remove(stick.loop.path(), stick.sys.root);
  if (!c.refused) {
    EXPECT_EQ(result.status, RemovalStatus::removed) << result.said;
    EXPECT_EQ(read_file(stick.sys.scsi + "/delete"), "1");
    EXPECT_FALSE(is_mounted(partition));
    return;
  }
  EXPECT_EQ(result.status, RemovalStatus::open_for_writing) << result.said;
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(result.writers, (std::vector<OpenNode>{{Holder{program.pid(), "sleep"}, node}}));
  const std::string detail = detail_in_english(stick.loop.path(), result);
  EXPECT_TRUE(contains(detail, "sleep (PID " + std::to_string(program.pid()) + "): " + node)) << detail;
  EXPECT_TRUE(contains(detail, "Nothing was unmounted or switched off")) << detail;
  EXPECT_TRUE(result.unmounted.empty());
  EXPECT_EQ(is_mounted(partition), c.mounted_here);
  EXPECT_TRUE(result.written.empty());
  EXPECT_EQ(read_file(stick.sys.scsi + "/delete"), "");
}

INSTANTIATE_TEST_SUITE_P(SafeRemoval, HeldOpen,
                         testing::Values(OpenCase{"WriterOfTheDisk", ">", false, true, true},
                                         OpenCase{"WriterOfAPartition", ">", true, false, true},
                                         OpenCase{"ReaderOfTheDisk", "<", false, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where our mount table is shared, as systemd makes it, a service's namespace holds a copy of
// each of our mounts that our own unmount takes along: no reason to refuse.
TEST(SafeRemoval, ACopyOfOurMountThatGoesWithItIsNoReasonToRefuse) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("parted");
  KELVARI_REQUIRE_TOOL("unshare");
  const PartitionedStick stick;
  const ScratchMount shared("tmpfs", "size=1m");
  ASSERT_EQ(run(Command("mount").arg("--make-shared").arg(shared.dir())), 0);
  const Sleeper service("exec unshare --mount --propagation slave sleep 600");
  ASSERT_TRUE(service.sleeping());
  const std::string stick_dir = shared.dir() + "/stick";
  stick.loop.mount_at(stick_dir, stick.loop.partition(1));
  ASSERT_TRUE(mounted_in(service.pid(), stick_dir));

  const RemovalResult result = safely_remove(stick.loop.path(), stick.sys.root);
  EXPECT_EQ(result.status, RemovalStatus::removed) << result.said;
  EXPECT_EQ(result.unmounted, std::vector<std::string>{stick_dir});
  EXPECT_FALSE(mounted_in(service.pid(), stick_dir));
  EXPECT_EQ(read_file(stick.sys.scsi + "/delete"), "1");
}

// A mount namespace that no process lives in, kept by its file bound at path: the mount made in
// it stays until the file is unmounted, which the fixture does when it goes away.
class KeptNamespace {
 public:
  KeptNamespace(const std::string& node, const std::string& dir) : file_(make_scratch_dir("ns") + "/mnt") {
    write_file(file_, "");
    made_ = run(Command("unshare")
                    .arg("--mount=" + file_)
                    .arg("--propagation")
                    .arg("private")
                    .arg("mount")
                    .arg(node)
                    .arg(dir)) == 0;
  }
  ~KeptNamespace() { run(Command("umount").arg(file_).discard_output()); }
  KeptNamespace(const KeptNamespace&) = delete;
  KeptNamespace& operator=(const KeptNamespace&) = delete;
  bool made() const { return made_; }

 private:
  std::string file_;
  bool made_ = false;
};

// No program to name, yet the kernel still holds the partition: refused all the same, saying so.
TEST(SafeRemoval, AMountNoProgramCanBeNamedForStillStopsIt) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("parted");
  KELVARI_REQUIRE_TOOL("unshare");
  const PartitionedStick stick;
  const std::string partition = stick.loop.partition(1);
  const KeptNamespace kept(partition, make_scratch_dir("kept"));
  ASSERT_TRUE(kept.made());

  const RemovalResult result = safely_remove(stick.loop.path(), stick.sys.root);
  EXPECT_EQ(result.status, RemovalStatus::held_exclusively) << result.said;
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(result.held_node, partition);
  EXPECT_TRUE(result.written.empty());
  EXPECT_EQ(read_file(stick.sys.scsi + "/delete"), "");
  const std::string detail = detail_in_english(stick.loop.path(), result);
  EXPECT_TRUE(contains(detail, partition + " is still in use")) << detail;
  is_english = false;
  EXPECT_EQ(safe_removal_heading(result), "Das Laufwerk wird noch benutzt");
}

}  // namespace
}  // namespace kelvari::test
