// Mounting a loop device of the test's own with its fstab entry, and proving the entry is one a
// booting system can use: libmount verifies it, mount -a mounts from it, and the boot scripts
// of an XBPS system get past it when the drive is not plugged in.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "core/mounts.hpp"
#include "mount/fstab.hpp"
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
  ASSERT_EQ(mount_with_entry(loop->path(), uuid, "ext4", target), MountResult::mounted);
  EXPECT_EQ(find_mount_point(loop->path()), escape_fstab_field(target));
  const std::string entry = "UUID=" + uuid + "  " + escape_fstab_field(target) + "  ext4  defaults,noatime,nofail  0  2\n";
  EXPECT_NE(entry.find("/new\\040dir/my\\040data  "), std::string::npos);
  EXPECT_EQ(fstab.read(), base + entry);
  EXPECT_EQ(sh("findmnt --verify --tab-file /etc/fstab"), 0);

  ASSERT_EQ(sh(Command("umount").arg(target).str()), 0);
  ASSERT_FALSE(is_mounted(loop->path()));
  EXPECT_EQ(sh("mount -a"), 0);
  EXPECT_EQ(find_mount_point(loop->path()), escape_fstab_field(target));
}

TEST_F(Mounting, ABootWithoutTheDriveGetsPastTheBootScriptsFsckAndMount) {
  PrivateFstab fstab(base);
  const std::string target = make_scratch_dir("mnt") + "/stick";
  ASSERT_EQ(mount_with_entry(loop->path(), uuid, "ext4", target), MountResult::mounted);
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
  ASSERT_EQ(mount_with_entry(loop->path(), uuid, "ext4", target), MountResult::mounted);
  const auto entries = findmnt_entries("/etc/fstab");
  ASSERT_EQ(entries.size(), 1u) << fstab.read();
  EXPECT_EQ(entries[0].source, "UUID=" + uuid);
  EXPECT_EQ(entries[0].target, target);
  // The kernel names the mount point with the same escapes, so unmounting finds the entry.
  EXPECT_EQ(find_mount_point(loop->path()), escape_fstab_field(target));
  EXPECT_EQ(sh("findmnt --verify --tab-file /etc/fstab"), 0);
}

TEST_F(Mounting, ATargetThatHoldsAnythingIsRefusedBeforeAnyCommand) {
  PrivateFstab fstab(base);
  const std::string target = make_scratch_dir("mnt");
  write_file(target + "/.hidden", "x");
  StandIns tools;
  tools.add("mkdir");
  tools.add("mount");
  EXPECT_EQ(mount_with_entry(loop->path(), uuid, "ext4", target), MountResult::not_empty);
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

TEST_F(Mounting, AFailedMountWritesNoEntry) {
  PrivateFstab fstab(base);
  StandIns tools;
  tools.add("mount", 32, "mount: wrong fs type\n");
  const std::string target = make_scratch_dir("mnt") + "/x;$(touch pwned) 'y'";
  EXPECT_EQ(mount_with_entry(loop->path(), uuid, "ext4", target), MountResult::mount_failed);
  ASSERT_EQ(tools.calls("mount").size(), 1u);
  EXPECT_EQ(tools.calls("mount")[0].args, (std::vector<std::string>{loop->path(), target}));
  EXPECT_TRUE(file_exists(target)) << "mkdir -p got the whole path as one argument";
  EXPECT_EQ(fstab.read(), base);
}

TEST_F(Mounting, APartitionWithoutUuidIsNeitherMountedNorEntered) {
  PrivateFstab fstab(base);
  StandIns tools;
  tools.add("mkdir");
  tools.add("mount");
  const std::string target = make_scratch_dir("mnt") + "/x";
  EXPECT_EQ(mount_with_entry(loop->path(), "", "ext4", target), MountResult::no_uuid);
  EXPECT_EQ(tools.sequence(), std::vector<std::string>{});
  EXPECT_FALSE(is_mounted(loop->path()));
  EXPECT_EQ(fstab.read(), base);
}

TEST_F(Mounting, AReadOnlyFstabLeavesTheDriveMountedAndIsReported) {
  PrivateFstab fstab(base);
  fstab.make_read_only();
  const std::string target = make_scratch_dir("mnt") + "/x";
  EXPECT_EQ(mount_with_entry(loop->path(), uuid, "ext4", target), MountResult::entry_failed);
  EXPECT_TRUE(is_mounted(loop->path()));
  EXPECT_EQ(fstab.read(), base);
}

TEST_F(Mounting, TheFilesystemsToolsAreInstalledFirst) {
  PrivateFstab fstab(base);
  std::remove(xbps_state_file().c_str());
  StandIns tools;
  tools.pass_through("xbps-query");
  tools.pass_through("xbps-install");
  tools.pass_through("mkdir");
  tools.pass_through("mount");
  const std::string target = make_scratch_dir("mnt") + "/x";
  EXPECT_EQ(mount_with_entry(loop->path(), uuid, "ext4", target), MountResult::mounted);
  EXPECT_EQ(tools.sequence(), (std::vector<std::string>{"xbps-query", "xbps-install", "mkdir", "mount"}));
  EXPECT_EQ(read_file(xbps_state_file()), "e2fsprogs\n");
}

}  // namespace
}  // namespace kelvari::test
