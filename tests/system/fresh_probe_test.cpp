// Reading a device's tags from the device itself, on loop devices made by the test: what a
// partition and a whole disk give, and that a filesystem made a moment ago shows at once,
// whatever libblkid's cache still says.
#include <gtest/gtest.h>

#include "inventory/block_devices.hpp"
#include "inventory/fresh_probe.hpp"
#include "support/environment.hpp"
#include "support/loop_device.hpp"

namespace kelvari::test {
namespace {

TEST(FreshProbe, APartitionGivesItsFilesystemsAndItsTableEntrysTags) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("parted");
  LoopDevice disk(64);
  disk.partition_gpt();
  disk.name_partition(1, "Fotos März");
  disk.make_filesystem("ext4", "my data", disk.partition(1));
  const auto tags = probe_fresh(disk.partition(1));
  ASSERT_TRUE(tags.has_value());
  EXPECT_EQ(tags->type, "ext4");
  EXPECT_EQ(tags->uuid, uuid_of(disk.partition(1)));
  EXPECT_EQ(tags->label, "my data");
  EXPECT_EQ(tags->partuuid, probe_value(disk.partition(1), "PART_ENTRY_UUID"));
  EXPECT_FALSE(tags->partuuid.empty());
  EXPECT_EQ(tags->partlabel, "Fotos März");

  // The disk holds the partition table, no filesystem.
  const auto whole = probe_fresh(disk.path());
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->type, "");
  EXPECT_EQ(whole->uuid, "");
  EXPECT_EQ(whole->pttype, "gpt");
  EXPECT_EQ(whole->ptuuid, probe_value(disk.path(), "PTUUID"));
  EXPECT_FALSE(whole->ptuuid.empty());
}

TEST(FreshProbe, ADeviceWithoutSignatureHasNoTagsAndAMissingOneNoAnswer) {
  KELVARI_REQUIRE_ROOT();
  LoopDevice blank(16);
  const auto tags = probe_fresh(blank.path());
  ASSERT_TRUE(tags.has_value());
  EXPECT_EQ(tags->type, "");
  EXPECT_EQ(tags->uuid, "");
  EXPECT_EQ(tags->label, "");
  EXPECT_EQ(tags->partuuid, "");
  EXPECT_FALSE(probe_fresh(make_scratch_dir("none") + "/no such device").has_value());
}

TEST(FreshProbe, AFilesystemMadeSinceTheLastScanShowsAtOnce) {
  KELVARI_REQUIRE_ROOT();
  LoopDevice loop(64, "ext4");
  const std::string old_uuid = uuid_of(loop.path());
  std::string cached;
  for_each_block_device([&](const BlockDevice& device) {
    if (device.name == loop.path()) cached = device.uuid;
  });
  ASSERT_EQ(cached, old_uuid);
  loop.make_filesystem("vfat", "NEU");
  const auto tags = probe_fresh(loop.path());
  ASSERT_TRUE(tags.has_value());
  EXPECT_EQ(tags->type, "vfat");
  EXPECT_EQ(tags->label, "NEU");
  EXPECT_NE(tags->uuid, old_uuid);
  EXPECT_EQ(tags->uuid, uuid_of(loop.path()));
}

}  // namespace
}  // namespace kelvari::test
