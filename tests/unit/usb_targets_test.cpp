// The image writer's target list without a display: how lsblk lines become target entries.
#include <gtest/gtest.h>

#include "inventory/usb_targets.hpp"

namespace kelvari {
namespace {

TEST(UsbTargets, AsksLsblkForWholeDisksWithoutHeader) {
  EXPECT_EQ(lsblk_command(), (Argv{"lsblk", "-d", "-n", "-o", "NAME,SIZE,MODEL,TYPE"}));
}

TEST(UsbTargets, LinesBecomeEntriesThatKeepLsblksSpacing) {
  struct Case {
    std::string line, id, text;
  };
  const std::vector<Case> cases = {
      {"sda      59.6G SanDisk Ultra   disk\n", "/dev/sda", "/dev/sda -      59.6G SanDisk Ultra   disk"},
      {"nvme0n1 476.9G Samsung SSD 970 disk\n", "/dev/nvme0n1", "/dev/nvme0n1 - 476.9G Samsung SSD 970 disk"},
      {"mmcblk0  29.7G                 disk", "/dev/mmcblk0", "/dev/mmcblk0 -  29.7G                 disk"},
      // No space at all: the name is the whole line and nothing follows the dash.
      {"sdc\n", "/dev/sdc", "/dev/sdc - "},
  };
  for (const auto& c : cases) {
    auto target = parse_lsblk_line(c.line);
    ASSERT_TRUE(target) << c.line;
    EXPECT_EQ(target->id, c.id);
    EXPECT_EQ(target->text, c.text);
  }
}

TEST(UsbTargets, SkipsLoopOpticalAndCompressedMemoryDevicesAndNamelessLines) {
  struct Case {
    std::string line;
    bool listed;
  };
  const std::vector<Case> cases = {
      {"loop0     4K                 loop\n", false},
      {"sr0    1024M DVD-RW DRU-190A rom\n", false},
      {"zram0     8G                 disk\n", false},
      // The search covers every column: a USB stick whose model holds "rom" is dropped too.
      {"sdb      14.9G Chromebook Key  disk\n", false},
      // ... but it is case-sensitive.
      {"sdd       7.5G LoopDrive ROM   disk\n", true},
      {"\n", false},
      {"   the tail of an over-long line\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_lsblk_line(c.line).has_value(), c.listed) << c.line;
}

}  // namespace
}  // namespace kelvari
