// Unmounting a loop device of the test's own: the forced fallback, what umount said when it
// failed, and which fstab lines go and which stay.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "app/mounts.hpp"
#include "mount/fstab.hpp"
#include "mount/unmount.hpp"
#include "support/environment.hpp"
#include "support/loop_device.hpp"
#include "support/private_fstab.hpp"
#include "support/stand_ins.hpp"

namespace kelvari::test {
namespace {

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
    entry = fstab_entry(uuid_of(loop->path()), dir, "ext4");
    // A neighbour whose mount point begins with ours, and one that names our device's path
    // with a digit more.
    neighbour = "UUID=cccc-3333  " + escape_fstab_field(dir) + "2  ext4  defaults,noatime,nofail  0  2\n" +
                loop->path() + "0  /mnt/other  ext4  defaults  0  2\n";
  }
  void TearDown() override {
    if (held >= 0) close(held);
  }
  // Keeps a file in the mount open, so that the kernel refuses to unmount it.
  void hold_busy() { held = open((dir + "/held").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644); }

  std::unique_ptr<LoopDevice> loop;
  std::string dir, entry, neighbour;
  int held = -1;
};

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
  EXPECT_TRUE(outcome.fstab_updated);
  EXPECT_EQ(outcome.removed_lines, 0);
  EXPECT_EQ(fstab.read(), content);
}

TEST_F(MountedDevice, ABusyDeviceGetsTheForcedUnmountAndWhenThatFailsTooFstabIsUntouched) {
  const std::string content = neighbours + entry;
  PrivateFstab fstab(content);
  StandIns tools;
  tools.pass_through("umount");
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

// A partition with a label and a GPT name, mounted at a directory with a space, and an fstab
// that names it in every form mount reads, between lines that only look like its own.
TEST(UnmountRemoval, DropsExactlyTheLinesThatWouldMountTheDeviceAtBootAndCountsThem) {
  KELVARI_REQUIRE_ROOT();
  LoopDevice disk(64);
  disk.partition_gpt();
  const std::string node = disk.partition(1);
  disk.make_filesystem("ext4", "my data", node);
  disk.name_partition(1, "Fotos März");
  const std::string dir = make_scratch_dir("mnt") + "/r s";
  disk.mount_at(dir, node);
  const std::string links = make_scratch_dir("links");
  std::filesystem::create_symlink(node, links + "/by-id link");
  std::filesystem::create_symlink("/dev/null", links + "/other");

  const std::string uuid = uuid_of(node);
  const std::string partuuid = probe_value(node, "PART_ENTRY_UUID");
  ASSERT_FALSE(uuid.empty());
  ASSERT_FALSE(partuuid.empty());
  const auto one_off = [](std::string text) {
    text.back() = text.back() == '0' ? '1' : '0';
    return text;
  };
  const std::string at = escape_fstab_field(dir);
  const std::string rest = "  ext4  defaults  0  2\n";
  const std::vector<std::string> of_device = {
      node + "  /mnt/e1" + rest,
      "UUID=" + uuid + "\t/mnt/e2\text4\tdefaults\t0\t2\n",
      "UUID=\"" + uuid + "\"  /mnt/e3" + rest,
      "LABEL=my\\040data  /mnt/e4" + rest,
      "PARTUUID=" + partuuid + "  /mnt/e5" + rest,
      "PARTLABEL=Fotos\\040März  /mnt/e6" + rest,
      escape_fstab_field(links + "/by-id link") + "  /mnt/e7" + rest,
      "/dev/disk/by-uuid/" + uuid + "  /mnt/e8" + rest,
      "UUID=0000-0001  " + at + rest,
      "UUID=0000-0002  " + at + "/" + rest,
      "UUID=0000-0003  " + at.substr(0, at.rfind('/')) + "//" + at.substr(at.rfind('/') + 1) + rest,
      "   LABEL=other  " + at + "//" + rest,
  };
  const std::vector<std::string> kept = {
      "# /etc/fstab of the test\n",
      "\n",
      "UUID=aaaa-1111  /  ext4  defaults  0  1\n",
      "# UUID=" + uuid + "  " + at + rest,
      "#" + node + "  /mnt/old" + rest,
      node + "0  /mnt/k1" + rest,
      disk.path() + "  /mnt/k2" + rest,
      "UUID=" + one_off(uuid) + "  /mnt/k3" + rest,
      "LABEL=my\\040data2  /mnt/k4" + rest,
      "LABEL=" + uuid + "  /mnt/k5" + rest,
      "PARTUUID=" + one_off(partuuid) + "  /mnt/k6" + rest,
      "PARTLABEL=Fotos  /mnt/k7" + rest,
      escape_fstab_field(links + "/other") + "  /mnt/k8" + rest,
      "UUID=0000-0004  " + at + "2" + rest,
      "UUID=0000-0005  " + at + "/sub" + rest,
      "UUID=0000-0006  " + at.substr(0, at.rfind('/')) + rest,
      "\t\n",
  };
  std::string content, expected;
  // Interleaved, so that a removal of neighbours or a shift of lines shows.
  for (std::size_t i = 0; i < std::max(of_device.size(), kept.size()); ++i) {
    if (i < kept.size()) content += kept[i], expected += kept[i];
    if (i < of_device.size()) content += of_device[i];
  }
  content += "tmpfs  /tmp  tmpfs  defaults  0  0";  // no final line feed
  expected += "tmpfs  /tmp  tmpfs  defaults  0  0\n";
  PrivateFstab fstab(content);

  const UnmountOutcome outcome = unmount_device(node, true);
  EXPECT_TRUE(outcome.unmounted);
  EXPECT_TRUE(outcome.fstab_updated);
  EXPECT_EQ(outcome.removed_lines, static_cast<int>(of_device.size()));
  EXPECT_EQ(fstab.read(), expected);
  EXPECT_FALSE(is_mounted(node));
}

}  // namespace
}  // namespace kelvari::test
