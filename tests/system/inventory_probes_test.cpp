// The device probes on loop devices made by the test: the kind of a partition comes from its
// disk, a by-path entry with usb in its name makes the device USB, and the SMART query goes to
// the disk, where the real smartctl finds no health line for a loop device.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/texts.hpp"
#include "inventory/probes.hpp"
#include "support/environment.hpp"
#include "support/loop_device.hpp"
#include "support/stand_ins.hpp"

namespace kelvari::test {
namespace {

// The kind tag a row shows for the device ("[USB]", "[SSD]", ...), with the USB nodes of the
// by-path directory read now.
std::string kind_shown(const std::string& device, const std::string& by_path = by_path_dir,
                       const std::string& sys = sysfs_dir) {
  return kind_tag(drive_kind_of(device, usb_nodes(by_path), sys));
}

// The path after the five characters of /dev/ names the directory in sysfs: /dev/loop7 gives
// /sys/block/loop7/queue/rotational. It takes the whole disk, since a partition has no directory
// of its own directly under /sys/block.
std::string queue_file(const LoopDevice& loop) { return "/sys/block/" + loop.path().substr(5) + "/queue/rotational"; }

TEST(DeviceProbes, KindOfAPartitionFollowsTheRotationalFlagOfItsDisk) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("parted");
  LoopDevice disk(32);
  disk.partition_gpt();
  const std::string no_usb = make_scratch_dir("by-path");
  require_own_device(disk.path());
  const std::string before = read_file(queue_file(disk));
  for (const char* flag : {"0", "1", "0"}) {
    SCOPED_TRACE(std::string("rotational ") + flag);
    write_file(queue_file(disk), flag);
    const std::string kind = flag[0] == '0' ? "[SSD]" : "[HDD]";
    EXPECT_EQ(kind_shown(disk.path(), no_usb), kind);
    EXPECT_EQ(kind_shown(disk.partition(1), no_usb), kind);
  }
  write_file(queue_file(disk), before);
}

// For a disk such as /dev/loop7 both /dev/loop7p1 and /dev/loop7 must give /dev/loop7, so a caller
// may pass either.
TEST(DeviceProbes, PartitionNamesItsDiskAndTheDiskItself) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("parted");
  LoopDevice disk(32);
  disk.partition_gpt();
  EXPECT_EQ(whole_disk(disk.partition(1)), disk.path());
  EXPECT_EQ(whole_disk(disk.path()), disk.path());
}

TEST(DeviceProbes, UsbByPathEntryMakesTheDeviceAndItsPartitionUsb) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("parted");
  LoopDevice disk(32);
  disk.partition_gpt();
  const std::string by_path = make_scratch_dir("by-path");
  const std::string stick = by_path + "/pci-0000:00:14.0-usb-0:2:1.0-scsi-0:0:0:0";
  std::filesystem::create_symlink(disk.path(), by_path + "/pci-0000:00:17.0-ata-2");
  EXPECT_NE(kind_shown(disk.path(), by_path), "[USB]");
  std::filesystem::create_symlink(disk.path(), stick);
  std::filesystem::create_symlink(disk.partition(1), stick + "-part1");
  EXPECT_EQ(kind_shown(disk.path(), by_path), "[USB]");
  EXPECT_EQ(kind_shown(disk.partition(1), by_path), "[USB]");
}

TEST(DeviceProbes, SmartQueryOfAPartitionAsksItsDisk) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("parted");
  LoopDevice disk(32);
  disk.partition_gpt();
  StandIns tools;
  tools.add("smartctl", 0, "SMART overall-health self-assessment test result: PASSED\n");
  EXPECT_EQ(health_text(smart_health(disk.partition(1))), "✓ Gesund");
  EXPECT_EQ(health_text(smart_health(disk.path())), "✓ Gesund");
  const auto calls = tools.calls("smartctl");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"-H", disk.path()}));
  EXPECT_EQ(calls[1].args, (std::vector<std::string>{"-H", disk.path()}));
}

TEST(DeviceProbes, RealSmartctlFindsNoHealthOnALoopDevice) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("smartctl");
  LoopDevice disk(32, "ext4");
  for (bool english : {false, true}) {
    is_english = english;
    EXPECT_EQ(health_text(smart_health(disk.path())), "N/A");
  }
  is_english = false;
}

}  // namespace
}  // namespace kelvari::test
