// The image writer's target list made from a sysfs tree of the test's own: which devices are
// offered, told by the kernel's facts of each (never by a model text), and how each entry reads.
#include <gtest/gtest.h>

#include "core/sizes.hpp"
#include "inventory/usb_targets.hpp"
#include "support/sysfs_tree.hpp"

namespace kelvari::test {
namespace {

// A machine with a system disk, two USB sticks (one a Chromebook stick), an SD card, an NVMe
// disk with a partition, and the devices that are no target: an optical drive (a SATA one and a
// USB one whose name says nothing), compressed memory, loop devices, a RAM disk, an empty card
// reader and a hidden NVMe path.
class TargetList : public testing::Test {
 protected:
  void SetUp() override {
    sys.add({.name = "sda", .number = "8:0", .sectors = 1000215216, .place = sata_place, .vendor = "ATA",
             .model = "Samsung SSD 860", .rotational = "0"});
    sys.add_partition("sda", {.name = "sda2", .number = "8:2", .sectors = 999000000}, 2);
    sys.add({.name = "sdb", .number = "8:16", .sectors = 31250000, .place = usb_place, .vendor = "SanDisk ",
             .model = "Ultra           ", .removable = "1"});
    sys.add({.name = "sdc", .number = "8:32", .sectors = 15633408, .place = usb_place_at(2),
             .model = "Chromebook Stick", .removable = "1"});
    sys.add({.name = "sdd", .number = "8:48", .sectors = 2097152, .place = usb_place_at(3),
             .vendor = "LITE-ON", .model = "eBAU108", .scsi_type = "5"});
    sys.add({.name = "sr0", .number = "11:0", .sectors = 2097152, .place = sata_place, .model = "DVD-RW DRU-190A"});
    sys.add({.name = "mmcblk0", .number = "179:0", .sectors = 62333952, .place = mmc_place, .card_name = "SD32G"});
    sys.add({.name = "nvme0n1", .number = "259:0", .sectors = 1953525168, .place = nvme_place,
             .model = "Samsung SSD 970 EVO Plus 1TB"});
    sys.add_partition("nvme0n1", {.name = "nvme0n1p1", .number = "259:1", .sectors = 1048576}, 1);
    sys.add({.name = "nvme0c0n1", .number = "259:5", .sectors = 1953525168, .place = nvme_place, .hidden = true});
    sys.add({.name = "zram0", .number = "252:0", .sectors = 16777216});
    sys.add({.name = "loop0", .number = "7:0", .sectors = 129536, .backing_file = "/var/lib/snap.img"});
    sys.add({.name = "loop1", .number = "7:1"});
    sys.add({.name = "ram0", .number = "1:0", .sectors = 131072});
    sys.add({.name = "sde", .number = "8:64", .place = usb_place_at(4), .removable = "1"});
    system.disks = {"/dev/sda"};
  }
  SysfsTree sys;
  SystemDisks system;
};

TEST_F(TargetList, OffersWholeDisksWithAMediumButTheSystemDiskAndDevicesThatAreNoDrive) {
  const std::vector<UsbTarget> expected = {
      {"/dev/sdb", "/dev/sdb - 14.9 GiB SanDisk Ultra"},
      // "rom" in a model says nothing about the drive.
      {"/dev/sdc", "/dev/sdc - 7.5 GiB Chromebook Stick"},
      {"/dev/mmcblk0", "/dev/mmcblk0 - 29.7 GiB SD32G"},
      {"/dev/nvme0n1", "/dev/nvme0n1 - 931.5 GiB Samsung SSD 970 EVO Plus 1TB"},
  };
  EXPECT_EQ(offered_targets(read_block_sysfs(sys.root()), system), expected);
}

TEST_F(TargetList, SystemDiskIsOfferedOnlyWhenNothingRunsFromIt) {
  const auto targets = offered_targets(read_block_sysfs(sys.root()), SystemDisks{});
  ASSERT_FALSE(targets.empty());
  EXPECT_EQ(targets.front(), (UsbTarget{"/dev/sda", "/dev/sda - 476.9 GiB Samsung SSD 860"}));
}

TEST_F(TargetList, PulledStickLeavesTheList) {
  sys.remove("sdb");
  for (const auto& target : offered_targets(read_block_sysfs(sys.root()), system)) EXPECT_NE(target.id, "/dev/sdb");
}

TEST(SizeText, BinaryUnitsWithOneDecimal) {
  struct Case {
    std::uint64_t bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {0, "0 B"},
      {512, "512 B"},
      {1023, "1023 B"},
      {1024, "1.0 KiB"},
      {16u << 20, "16.0 MiB"},
      {16'000'000'000ull, "14.9 GiB"},
      // Rounded up to the next unit rather than to "1024.0 MiB".
      {(1ull << 30) - 1, "1.0 GiB"},
      {2'000'398'934'016ull, "1.8 TiB"},
  };
  for (const auto& c : cases) EXPECT_EQ(size_text(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace kelvari::test
