// A device's identity on real loop devices: the same device read twice is the same drive; the
// same node attached to another image, even a byte-for-byte copy, is not.
#include <gtest/gtest.h>

#include <functional>

#include "inventory/identity.hpp"
#include "support/environment.hpp"
#include "support/loop_device.hpp"

namespace kelvari::test {
namespace {

TEST(DeviceIdentity, SameDeviceReadTwiceIsTheSameDrive) {
  KELVARI_REQUIRE_ROOT();
  LoopDevice loop(32, "ext4", "DATA");
  const DeviceIdentity seen = read_device_identity(loop.path());
  EXPECT_TRUE(seen.present);
  ASSERT_TRUE(seen.tags.has_value());
  EXPECT_EQ(seen.size_bytes, 32u << 20);
  EXPECT_EQ(seen.tags->type, "ext4");
  EXPECT_EQ(seen.tags->label, "DATA");
  EXPECT_EQ(seen.tags->uuid, uuid_of(loop.path()));
  EXPECT_EQ(seen.model, loop.image());
  EXPECT_TRUE(same_device(seen, read_device_identity(loop.path())));
}

TEST(DeviceIdentity, PartitionHasItsOwnSizeAndSignatureAndItsDisksModel) {
  KELVARI_REQUIRE_ROOT();
  LoopDevice disk(32);
  disk.partition_gpt();
  disk.make_filesystem("vfat", "PART", disk.partition(1));
  const DeviceIdentity whole = read_device_identity(disk.path());
  ASSERT_TRUE(whole.tags.has_value());
  EXPECT_EQ(whole.tags->type, "");
  EXPECT_EQ(whole.tags->pttype, "gpt");
  const DeviceIdentity partition = read_device_identity(disk.partition(1));
  EXPECT_TRUE(partition.present);
  EXPECT_GT(partition.size_bytes, 0u);
  EXPECT_LT(partition.size_bytes, whole.size_bytes);
  ASSERT_TRUE(partition.tags.has_value());
  EXPECT_EQ(partition.tags->type, "vfat");
  EXPECT_EQ(partition.tags->label, "PART");
  EXPECT_EQ(partition.model, disk.image());
  EXPECT_TRUE(same_device(partition, read_device_identity(disk.partition(1))));
}

TEST(DeviceIdentity, NodeThatIsNoBlockDeviceIsAbsent) {
  for (const char* node : {"/dev/null", "/dev/kelvari-no-such-node", "/etc/fstab"}) {
    const DeviceIdentity identity = read_device_identity(node);
    EXPECT_FALSE(identity.present) << node;
    EXPECT_FALSE(same_device(identity, identity)) << node;
  }
}

struct OtherDrive {
  const char* name;
  // The image of the drive plugged in at the same node; `shown` is the device the user saw.
  std::function<std::string(const LoopDevice& shown)> image;
  bool same_signature;  // the same filesystem, UUID, label and table
};

void PrintTo(const OtherDrive& drive, std::ostream* out) { *out << drive.name; }

class AnotherDriveAtTheSameNode : public testing::TestWithParam<OtherDrive> {};

TEST_P(AnotherDriveAtTheSameNode, IsNotTheSameDrive) {
  KELVARI_REQUIRE_ROOT();
  LoopDevice shown(LoopDevice(32, "ext4", "DATA").copy_image(), LoopDevice::ReadOnly{});
  const DeviceIdentity seen = read_device_identity(shown.path());
  shown.swap_image(GetParam().image(shown));
  const DeviceIdentity now = read_device_identity(shown.path());
  EXPECT_TRUE(now.present);
  EXPECT_FALSE(same_device(seen, now));
  EXPECT_EQ(now.tags == seen.tags, GetParam().same_signature);
}

INSTANTIATE_TEST_SUITE_P(
    Drives, AnotherDriveAtTheSameNode,
    testing::Values(
        OtherDrive{"AnotherFilesystem", [](const LoopDevice&) { return LoopDevice(32, "vfat", "DATA").copy_image(); },
                   false},
        OtherDrive{"SameFilesystemAndLabelMadeAgain",
                   [](const LoopDevice&) { return LoopDevice(32, "ext4", "DATA").copy_image(); }, false},
        OtherDrive{"BlankOfTheSameSize", [](const LoopDevice&) { return LoopDevice(32).copy_image(); }, false},
        // A stick cloned from the one shown: only the drive itself tells them apart.
        OtherDrive{"ExactCopy", [](const LoopDevice& shown) { return shown.copy_image(); }, true}),
    [](const testing::TestParamInfo<OtherDrive>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvari::test
