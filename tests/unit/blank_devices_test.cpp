// Which devices of the kernel's list get an "Unformatted" row because libblkid reported nothing
// for them, on a list of block devices written by the test.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "inventory/blank_devices.hpp"
#include "support/block_entries.hpp"

namespace kelvari::test {
namespace {

constexpr std::uint64_t gib = 2 * 1024 * 1024;  // in 512-byte sectors

TEST(BlankDevices, DevicesLibblkidLeftOutGetRowsUnlessTheyCannotBeFormattedAsTheyAre) {
  const std::vector<BlockEntry> machine = {
      Dev("loop0", "7:0"),                     // no file attached
      Dev("loop1", "7:1").size(65536),         // a blank image
      Dev("loop2", "7:2").size(65536),         // reported (it has a filesystem)
      Dev("sda", "8:0").size(500 * gib),       // partitioned: its partitions count
      Dev("sda1", "8:1").of("sda").size(gib),
      Dev("sda2", "8:2").of("sda").size(2),    // a DOS extended partition
      Dev("sda5", "8:5").of("sda").size(10 * gib),
      Dev("sdb", "8:16").size(16 * gib),       // a wiped stick
      Dev("sdc", "8:32").size(100 * gib).held_by({"dm-1"}),  // plain dm-crypt under dm-1
      Dev("sr0", "11:0"),                      // an empty optical drive
      Dev("zram0", "252:0").size(8 * gib),
      Dev("ram0", "1:0").size(gib),
      Dev("dm-1", "253:1").size(100 * gib).on({"sdc"}).mapper("secret"),
      Dev("nvme0c0n1", "259:9").size(gib).hide(),
  };
  const std::set<std::string> reported = {"7:2", "8:1"};
  EXPECT_EQ(blank_devices(machine, reported),
            (std::vector<std::string>{"/dev/loop1", "/dev/sda5", "/dev/sdb", "/dev/mapper/secret"}));
  EXPECT_EQ(blank_devices(machine, {"7:1", "7:2", "8:1", "8:5", "8:16", "253:1"}), std::vector<std::string>{});
}

}  // namespace
}  // namespace kelvari::test
