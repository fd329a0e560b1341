// Mounting a loop device of the test's own with its fstab entry, and proving the entry is one a
// booting system can use: libmount verifies it, mount -a mounts from it, and the boot scripts
// of an XBPS system get past it when the drive is not plugged in.
#include <gtest/gtest.h>

#include "support/shell_command.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "core/mounts.hpp"
#include "core/fstab.hpp"
#include "mount/mounting.hpp"
#include "support/environment.hpp"
#include "support/fstab_fixtures.hpp"
#include "support/loop_device.hpp"
#include "support/private_fstab.hpp"
#include "support/stand_ins.hpp"

namespace kelvari::test {
namespace {

const std::string base = "# /etc/fstab of the test\n";

// What the boot scripts of an XBPS system run; a status above 1 from fsck, or any failure of
// mount, ends in the emergency shell.
int boot_fsck() { return sh("fsck -A -T -a -t noopts=_netdev"); }
int boot_mount() { return sh("mount -a -t 'nosysfs,nonfs,nonfs4,nosmbfs,nocifs' -O no_netdev"); }

// The options the kernel lists for the device's mount.
std::string options_of_mount(const std::string& device) {
  std::string options = output_of(Command("findmnt").arg("-n").arg("-o").arg("VFS-OPTIONS").arg("--source").arg(device).str());
  while (!options.empty() && options.back() == '\n') options.pop_back();
  return options;
}

class Mounting : public testing::Test {
 protected:
  void SetUp() override {
    KELVARI_REQUIRE_ROOT();
    std::remove(xbps_state_file().c_str());
    write_file(xbps_state_file(), "e2fsprogs\n");
    loop = std::make_unique<LoopDevice>(32, "ext4", "DATA");
    uuid = uuid_of(loop->path());
    ASSERT_FALSE(uuid.empty());
  }
  std::unique_ptr<LoopDevice> loop;
  std::string uuid;
};

TEST_F(Mounting, MountsAtATargetWithSpacesAndWritesAnEntryThatMountAllUsesAgain) {
  PrivateFstab fstab(base);
  const std::string target = make_scratch_dir("mnt") + "/new dir/my data";  // parents missing too
  ASSERT_EQ(mount_partition(loop->path(), uuid, "ext4", target).status, MountStatus::mounted);
  EXPECT_EQ(find_mount_point(loop->path()), target);
  const std::string mounted_with = options_of_mount(loop->path());
  const std::string entry = "UUID=" + uuid + "  " + escape_fstab_field(target) + "  ext4  defaults,noatime,nofail  0  2\n";
  EXPECT_NE(entry.find("/new\\040dir/my\\040data  "), std::string::npos);
  EXPECT_EQ(fstab.read(), base + entry);
  EXPECT_EQ(sh("findmnt --verify --tab-file /etc/fstab"), 0);

  ASSERT_EQ(sh(Command("umount").arg(target).str()), 0);
  ASSERT_FALSE(is_mounted(loop->path()));
  EXPECT_EQ(sh("mount -a"), 0);
  EXPECT_EQ(find_mount_point(loop->path()), target);
  // What was mounted at once is what the next boot mounts.
  EXPECT_NE(mounted_with.find("noatime"), std::string::npos) << mounted_with;
  EXPECT_EQ(options_of_mount(loop->path()), mounted_with);
}

TEST_F(Mounting, ABootWithoutTheDriveGetsPastTheBootScriptsFsckAndMount) {
  PrivateFstab fstab(base);
  const std::string target = make_scratch_dir("mnt") + "/stick";
  ASSERT_EQ(mount_partition(loop->path(), uuid, "ext4", target).status, MountStatus::mounted);
  ASSERT_EQ(sh(Command("umount").arg(target).str()), 0);
  // With the drive plugged in the boot checks and mounts it.
  EXPECT_LE(boot_fsck(), 1);
  EXPECT_EQ(boot_mount(), 0);
  EXPECT_TRUE(is_mounted(loop->path()));
  // Unplugged: the entry names a UUID that no device has any more. The signature is wiped
  // before the device is detached: a test running alongside may attach its own image to the
  // freed number at once, and the node's cached blocks could still show the old filesystem. A
  // booting system starts with an empty blkid cache; the stale one would still send the tools
  // to the old node.
  require_own_device(loop->path());
  ASSERT_EQ(sh(Command("umount").arg(target).str()), 0);
  ASSERT_EQ(sh(Command("wipefs").arg("-a").arg("-q").arg(loop->path()).str()), 0);
  loop.reset();
  std::remove(std::getenv("BLKID_FILE"));
  EXPECT_LE(boot_fsck(), 1);
  EXPECT_EQ(boot_mount(), 0);
  EXPECT_EQ(fstab.read(), base + fstab_entry(uuid, target, "ext4"));
}

TEST_F(Mounting, ATargetWithATabABackslashAndAHashIsReadBackExactlyByLibmount) {
  PrivateFstab fstab(base);
  const std::string target = make_scratch_dir("mnt") + "/a b\tc\\d#e";
  ASSERT_EQ(mount_partition(loop->path(), uuid, "ext4", target).status, MountStatus::mounted);
  const auto entries = libmount_entries("/etc/fstab");
  ASSERT_EQ(entries.size(), 1u) << fstab.read();
  EXPECT_EQ(entries[0].source, "UUID=" + uuid);
  EXPECT_EQ(entries[0].target, target);
  // The kernel's escapes of the mount point read back to the same path.
  EXPECT_EQ(find_mount_point(loop->path()), target);
  EXPECT_EQ(sh("findmnt --verify --tab-file /etc/fstab"), 0);
}

TEST_F(Mounting, ATargetThatHoldsAnythingIsRefusedBeforeAnyCommand) {
  PrivateFstab fstab(base);
  const std::string target = make_scratch_dir("mnt");
  write_file(target + "/.hidden", "x");
  StandIns tools;
  tools.add("mkdir");
  tools.add("mount");
  EXPECT_EQ(mount_partition(loop->path(), uuid, "ext4", target).status, MountStatus::not_empty);
  EXPECT_TRUE(tools.calls("mkdir").empty());
  EXPECT_TRUE(tools.calls("mount").empty());
  EXPECT_EQ(fstab.read(), base);
}

TEST(MountTarget, AnEmptyDirectoryOrAPlainFileIsNotCountedAsHoldingSomething) {
  const std::string empty = make_scratch_dir("mnt");
  EXPECT_FALSE(directory_has_entries(empty));
  EXPECT_FALSE(directory_has_entries(empty + "/absent"));
  write_file(empty + "/file", "x");
  EXPECT_TRUE(directory_has_entries(empty));
  // Not a directory: the check lets it through, and mount then fails on it.
  EXPECT_FALSE(directory_has_entries(empty + "/file"));
}

TEST_F(Mounting, AFailedMountWritesNoEntryAndTellsWhatMountSaid) {
  PrivateFstab fstab(base);
  StandIns tools;
  tools.script("mount", "echo 'mount: /x: wrong fs type, bad option, bad superblock.' >&2\n"
                        "echo 'dmesg(1) may have more information after failed mount system call.' >&2\nexit 32");
  const std::string target = make_scratch_dir("mnt") + "/x;$(touch pwned) 'y'";
  const MountOutcome outcome = mount_partition(loop->path(), uuid, "ext4", target);
  EXPECT_EQ(outcome.status, MountStatus::mount_failed);
  EXPECT_EQ(outcome.reason, "mount: /x: wrong fs type, bad option, bad superblock.\n"
                            "dmesg(1) may have more information after failed mount system call.");
  ASSERT_EQ(tools.calls("mount").size(), 1u);
  EXPECT_EQ(tools.calls("mount")[0].args,
            (std::vector<std::string>{"-t", "ext4", "-o", "defaults,noatime,nofail", loop->path(), target}));
  EXPECT_TRUE(file_exists(target)) << "mkdir -p got the whole path as one argument";
  EXPECT_EQ(fstab.read(), base);
}

TEST_F(Mounting, TheRealMountsReasonComesBackToo) {
  PrivateFstab fstab(base);
  const std::string target = make_scratch_dir("mnt") + "/a file";
  write_file(target, "not a directory");
  const MountOutcome outcome = mount_partition(loop->path(), uuid, "ext4", target);
  EXPECT_EQ(outcome.status, MountStatus::mount_failed);
  EXPECT_NE(outcome.reason.find(target), std::string::npos) << outcome.reason;
  EXPECT_FALSE(is_mounted(loop->path()));
  EXPECT_EQ(fstab.read(), base);
}

// The list showed the device with the filesystem it had then; by the time Apply runs another
// image may be attached to the loop device, or another stick plugged in under the same node.
TEST_F(Mounting, ADeviceThatNoLongerHoldsTheListedFilesystemIsRefusedBeforeAnyCommand) {
  for (const char* now : {"vfat", "ext4"}) {
    SCOPED_TRACE(std::string("now ") + now);
    PrivateFstab fstab(base);
    loop->make_filesystem(now);
    const std::string new_uuid = uuid_of(loop->path());
    ASSERT_NE(new_uuid, uuid);
    StandIns tools;
    tools.pass_through("mkdir");
    tools.pass_through("mount");
    const std::string target = make_scratch_dir("mnt") + "/x";
    const MountOutcome outcome = mount_partition(loop->path(), uuid, "ext4", target);
    EXPECT_EQ(outcome.status, MountStatus::changed);
    EXPECT_EQ(outcome.found.uuid, new_uuid);
    EXPECT_EQ(outcome.found.type, now);
    EXPECT_EQ(tools.sequence(), std::vector<std::string>{});
    EXPECT_FALSE(is_mounted(loop->path()));
    EXPECT_EQ(fstab.read(), base);
    uuid = new_uuid;
  }
  // The device as it is now mounts with its new UUID.
  PrivateFstab fstab(base);
  const std::string target = make_scratch_dir("mnt") + "/x";
  EXPECT_EQ(mount_partition(loop->path(), uuid, "ext4", target).status, MountStatus::mounted);
  EXPECT_EQ(fstab.read(), base + fstab_entry(uuid, target, "ext4"));
}

TEST_F(Mounting, APartitionWithoutUuidIsNeitherMountedNorEntered) {
  PrivateFstab fstab(base);
  StandIns tools;
  tools.add("mkdir");
  tools.add("mount");
  const std::string target = make_scratch_dir("mnt") + "/x";
  EXPECT_EQ(mount_partition(loop->path(), "", "ext4", target).status, MountStatus::no_uuid);
  EXPECT_EQ(tools.sequence(), std::vector<std::string>{});
  EXPECT_FALSE(is_mounted(loop->path()));
  EXPECT_EQ(fstab.read(), base);
}

TEST_F(Mounting, AReadOnlyFstabLeavesTheDriveMountedAndIsReported) {
  PrivateFstab fstab(base);
  fstab.make_read_only();
  const std::string target = make_scratch_dir("mnt") + "/x";
  EXPECT_EQ(mount_partition(loop->path(), uuid, "ext4", target).status, MountStatus::entry_failed);
  EXPECT_TRUE(is_mounted(loop->path()));
  EXPECT_EQ(fstab.read(), base);
}

TEST_F(Mounting, ATargetThatCannotBeMadeIsAFailedMountWithTheReason) {
  PrivateFstab fstab(base);
  const std::string file = make_scratch_dir("mnt") + "/plain-file";
  write_file(file, "x");
  const MountOutcome outcome = mount_partition(loop->path(), uuid, "ext4", file + "/x");
  EXPECT_EQ(outcome.status, MountStatus::mount_failed);
  EXPECT_NE(outcome.reason.find(file + "/x"), std::string::npos) << outcome.reason;
  EXPECT_FALSE(is_mounted(loop->path()));
  EXPECT_EQ(fstab.read(), base);
}

TEST_F(Mounting, TheFilesystemsToolsAreInstalledFirst) {
  PrivateFstab fstab(base);
  std::remove(xbps_state_file().c_str());
  StandIns tools;
  tools.pass_through("xbps-query");
  tools.pass_through("xbps-install");
  tools.pass_through("mount");
  const std::string target = make_scratch_dir("mnt") + "/x/y";
  EXPECT_EQ(mount_partition(loop->path(), uuid, "ext4", target).status, MountStatus::mounted);
  // The second query confirms that XBPS lists the package as installed.
  EXPECT_EQ(tools.sequence(), (std::vector<std::string>{"xbps-query", "xbps-install", "xbps-query", "mount"}));
  EXPECT_EQ(read_file(xbps_state_file()), "e2fsprogs\n");
}

// The user who started the program owns what Apply mounts: an empty ext4 by its top folder, handed
// over after the mount (with the default line), FAT32 through the line's options.
TEST_F(Mounting, TheDesktopUserGetsTheTopFolderOfANewFilesystem) {
  PrivateFstab fstab(base);
  const std::string target = make_scratch_dir("mnt") + "/ext4";
  setenv("PKEXEC_UID", "4711", 1);
  const MountOutcome outcome = mount_partition(MountRequest{loop->path(), uuid, "ext4", target});
  unsetenv("PKEXEC_UID");
  ASSERT_EQ(outcome.status, MountStatus::mounted);
  EXPECT_EQ(fstab.read(), base + fstab_entry(uuid, target, "ext4"));
  struct stat top {};
  ASSERT_EQ(::stat(target.c_str(), &top), 0);
  EXPECT_EQ(top.st_uid, 4711u);
  EXPECT_EQ(top.st_gid, 4711u);
  // The record names the hand-over.
  bool recorded = false;
  for (const Step& step : outcome.log.steps())
    recorded = recorded || (step.title && step.title().find(target) != std::string::npos && step.command.empty());
  EXPECT_TRUE(recorded) << outcome.log.text();
}

TEST_F(Mounting, TheDesktopUserOwnsAFat32DriveThroughItsLine) {
  KELVARI_REQUIRE_TOOL("mkfs.fat");
  if (!kernel_filesystems().count("vfat")) GTEST_SKIP() << "the kernel has no vfat driver";
  write_file(xbps_state_file(), "e2fsprogs\ndosfstools\n");
  PrivateFstab fstab(base);
  const LoopDevice stick(32, "vfat");
  const std::string target = make_scratch_dir("mnt") + "/fat";
  setenv("PKEXEC_UID", "4711", 1);
  const MountOutcome outcome = mount_partition(MountRequest{stick.path(), uuid_of(stick.path()), "vfat", target});
  unsetenv("PKEXEC_UID");
  ASSERT_EQ(outcome.status, MountStatus::mounted);
  EXPECT_EQ(fstab.read(), base + entry_line(uuid_of(stick.path()), target, "vfat",
                                            "defaults,noatime,nofail,uid=4711,gid=4711,fmask=0133,dmask=0022"));
  const std::string options = options_of_mount(stick.path());
  EXPECT_NE(options.find("uid=4711"), std::string::npos) << options;
}

TEST_F(Mounting, OptionsThatCannotBeWrittenAreRefusedBeforeAnythingRuns) {
  PrivateFstab fstab(base);
  StandIns tools;
  tools.pass_through("xbps-query");
  tools.pass_through("xbps-install");
  tools.pass_through("mount");
  MountRequest request{loop->path(), uuid, "ext4", make_scratch_dir("mnt") + "/x"};
  request.options = default_options("ext4", std::nullopt, false);
  request.options->expert = "loop=/dev/loop0";
  const MountOutcome outcome = mount_partition(request);
  EXPECT_EQ(outcome.status, MountStatus::options_refused);
  ASSERT_TRUE(outcome.problem);
  EXPECT_EQ(outcome.problem->fault, OptionFault::other_device);
  EXPECT_EQ(tools.sequence(), std::vector<std::string>{}) << "nothing installed, nothing mounted";
  EXPECT_FALSE(is_mounted(loop->path()));
  EXPECT_EQ(fstab.read(), base);
}

}  // namespace
}  // namespace kelvari::test
