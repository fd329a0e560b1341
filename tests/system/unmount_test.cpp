// Unmounting a loop device of the test's own: the forced fallback, what umount said when it
// failed, and which fstab lines go and which stay.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "core/mounts.hpp"
#include "core/fstab.hpp"
#include "mount/unmount.hpp"
#include "support/environment.hpp"
#include "support/fstab_forms.hpp"
#include "support/loop_device.hpp"
#include "support/private_fstab.hpp"
#include "support/stand_ins.hpp"

namespace kelvari::test {
namespace {

// Writes an fstab through PrivateFstab, calls unmount_device on a loop device and compares both
// the outcome and the whole text of the file afterwards. The fixture mounts the device and builds
// the lines that name it or nearly name it, and the tests put these after a shared block of
// unrelated lines. Where the calls of umount matter, StandIns is set up before unmount_device so
// that they are recorded.
const std::string neighbours =
    "# /etc/fstab of the test\n"
    "\n"
    "UUID=aaaa-1111  /  ext4  defaults  0  1\n"
    "# the stick used to live on /mnt/data\n";

// An ext4 loop device mounted at a directory with a space in its name, and its entry.
class MountedDevice : public testing::Test {
 protected:
  void SetUp() override {
    KELVARI_REQUIRE_ROOT();
    loop = std::make_unique<LoopDevice>(32, "ext4");
    dir = make_scratch_dir("mnt") + "/my data";
    loop->mount_at(dir);
    // The entry holds the UUID of the filesystem on the loop device, so the device has to exist
    // and be formatted before this line.
    entry = fstab_entry(uuid_of(loop->path()), dir, "ext4");
    // A neighbour whose mount point begins with ours, and one that names our device's path
    // with a digit more.
    neighbour = "UUID=cccc-3333  " + escape_fstab_field(dir) + "2  ext4  defaults,noatime,nofail  0  2\n" +
                loop->path() + "0  /mnt/other  ext4  defaults  0  2\n";
  }
  // The file is closed here, before the fixture's members are destroyed, so it no longer keeps the
  // mount busy when loop goes away.
  void TearDown() override {
    if (held >= 0) close(held);
  }
  // Keeps a file in the mount open, so that the kernel refuses to unmount it.
  void hold_busy() { held = open((dir + "/held").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644); }

  std::unique_ptr<LoopDevice> loop;
  std::string dir, entry, neighbour;
  // -1 means that no file is open. gtest calls TearDown even after SetUp has skipped, so the value
  // must be valid from the start.
  int held = -1;
};

// Two lines have to go: the entry by UUID and the last line, which names the loop path with
// another mount point. That last line has no newline, so removal must cope with an unterminated
// line too.
TEST_F(MountedDevice, UnmountKeepsNeighbourEntriesAndDropsTheDevicesOwn) {
  PrivateFstab fstab(neighbours + entry + neighbour + loop->path() + "  /mnt/old  ext4  defaults  0  2");
  const UnmountOutcome outcome = unmount_device(loop->path(), true);
  EXPECT_TRUE(outcome.unmounted);
  EXPECT_TRUE(outcome.fstab_updated);
  EXPECT_EQ(outcome.removed_lines, 2);
  EXPECT_FALSE(is_mounted(loop->path()));
  EXPECT_EQ(fstab.read(), neighbours + neighbour);
}

TEST_F(MountedDevice, UnmountWithoutRemovalLeavesFstabByteForByte) {
  const std::string content = neighbours + entry + neighbour;
  PrivateFstab fstab(content);
  EXPECT_TRUE(unmount_device(loop->path(), false).unmounted);
  EXPECT_FALSE(is_mounted(loop->path()));
  EXPECT_EQ(fstab.read(), content);
}

// The fixture mounted the device at dir, so a removal that matched by the current mount point
// would miss this entry and count 0.
TEST_F(MountedDevice, TheDevicesEntryForAnotherPlaceGoesToo) {
  // Mounted by hand somewhere else, it would still be mounted at the entry's place at boot.
  const std::string elsewhere = fstab_entry(uuid_of(loop->path()), "/mnt/usual place", "ext4");
  PrivateFstab fstab(neighbours + elsewhere + neighbour);
  const UnmountOutcome outcome = unmount_device(loop->path(), true);
  EXPECT_EQ(outcome.removed_lines, 1);
  EXPECT_EQ(fstab.read(), neighbours + neighbour);
}

TEST_F(MountedDevice, WhenNoLineNamesTheDeviceFstabStaysAndNoneIsCounted) {
  const std::string content = neighbours + neighbour + "tmpfs  /tmp  tmpfs  defaults  0  0";
  PrivateFstab fstab(content);
  const UnmountOutcome outcome = unmount_device(loop->path(), true);
  EXPECT_TRUE(outcome.unmounted);
  // fstab_updated is true even with a count of 0, so it is no proof that a line was removed.
  EXPECT_TRUE(outcome.fstab_updated);
  EXPECT_EQ(outcome.removed_lines, 0);
  EXPECT_EQ(fstab.read(), content);
}

TEST_F(MountedDevice, ABusyDeviceGetsTheForcedUnmountAndWhenThatFailsTooFstabIsUntouched) {
  const std::string content = neighbours + entry;
  PrivateFstab fstab(content);
  StandIns tools;
  tools.pass_through("umount");
  // The file must be opened while the device is still mounted. If that failed, nothing would be
  // busy and the unmount would succeed, hence the assertion on held before going on.
  hold_busy();
  ASSERT_GE(held, 0);
  const UnmountOutcome outcome = unmount_device(loop->path(), true);
  EXPECT_FALSE(outcome.unmounted);
  EXPECT_NE(outcome.reason.find("busy"), std::string::npos) << outcome.reason;
  const auto calls = tools.calls("umount");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args, std::vector<std::string>{loop->path()});
  EXPECT_EQ(calls[1].args, (std::vector<std::string>{"-f", loop->path()}));
  EXPECT_TRUE(is_mounted(loop->path()));
  EXPECT_EQ(fstab.read(), content);
}

TEST_F(MountedDevice, WhenOnlyTheForcedUnmountWorksTheEntryIsStillRemoved) {
  PrivateFstab fstab(neighbours + entry);
  StandIns tools;
  tools.script("umount", "[ \"$1\" = -f ] || { echo 'umount: target is busy.'; exit 32; }\n"
                         "PATH=$REAL_PATH exec umount \"$@\"");
  EXPECT_TRUE(unmount_device(loop->path(), true).unmounted);
  EXPECT_EQ(tools.calls("umount").size(), 2u);
  EXPECT_FALSE(is_mounted(loop->path()));
  EXPECT_EQ(fstab.read(), neighbours);
}

// The unmount is not undone when fstab cannot be written: unmounted and fstab_updated are separate
// answers, and a caller has to look at both.
TEST_F(MountedDevice, AFailedRewriteStillCountsAsUnmountedButIsTold) {
  const std::string content = neighbours + entry;
  PrivateFstab fstab(content);
  fstab.make_read_only();
  const UnmountOutcome outcome = unmount_device(loop->path(), true);
  EXPECT_TRUE(outcome.unmounted);
  EXPECT_FALSE(outcome.fstab_updated);
  EXPECT_FALSE(is_mounted(loop->path()));
  EXPECT_EQ(fstab.read(), content);
}

// The fixture is not used because it would mount the device. The fstab line does name the device,
// so its survival shows that removal depends on a successful unmount.
TEST(Unmount, ADeviceThatIsNotMountedFailsBothAttemptsAndKeepsFstab) {
  KELVARI_REQUIRE_ROOT();
  LoopDevice loop(16, "ext4");
  const std::string content = neighbours + loop.path() + "  /mnt/x  ext4  defaults  0  2\n";
  PrivateFstab fstab(content);
  StandIns tools;
  tools.pass_through("umount");
  const UnmountOutcome outcome = unmount_device(loop.path(), true);
  EXPECT_FALSE(outcome.unmounted);
  EXPECT_NE(outcome.reason, "");
  EXPECT_EQ(tools.calls("umount").size(), 2u);
  EXPECT_EQ(fstab.read(), content);
}

TEST(UnmountRemoval, DropsExactlyTheLinesThatWouldMountTheDeviceAtBootAndCountsThem) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("parted");
  NamedPartition partition;
  PrivateFstab fstab(partition.fstab());
  const UnmountOutcome outcome = unmount_device(partition.node(), true);
  EXPECT_TRUE(outcome.unmounted);
  EXPECT_TRUE(outcome.fstab_updated);
  // The fstab text, the count and the expected rest all come from NamedPartition, so a new form of
  // line has to be reflected in all three.
  EXPECT_EQ(outcome.removed_lines, partition.lines_of_it());
  EXPECT_EQ(fstab.read(), partition.fstab_without_its_lines());
  EXPECT_FALSE(is_mounted(partition.node()));
}

}  // namespace
}  // namespace kelvari::test
