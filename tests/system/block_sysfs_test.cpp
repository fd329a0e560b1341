// The kernel's list of block devices read from the real sysfs, with loop devices made by the
// test: which of them carry the system (a filesystem at /home in the test's own namespace, an
// active swap area) and which get a row for having no signature at all.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <set>
#include <string>

#include "core/command.hpp"
#include "inventory/blank_devices.hpp"
#include "inventory/block_devices.hpp"
#include "inventory/system_disks.hpp"
#include "support/environment.hpp"
#include "support/loop_device.hpp"

namespace kelvari::test {
namespace {

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Active swap on a loop device of the test; swap areas are the machine's, not the namespace's,
// so it is switched off again whatever happens.
struct SwapOn {
  std::string device;
  explicit SwapOn(const LoopDevice& loop) : device(loop.path()) {
    require_own_device(device);
    if (sh(Command("swapon").arg(device).str()) != 0) device.clear();
  }
  ~SwapOn() {
    if (!device.empty()) sh(Command("swapoff").arg(device).str());
  }
};

TEST(SystemDisksOfTheMachine, DiskOfTheRunningRootIsASystemDisk) {
  struct stat root {};
  ASSERT_EQ(stat("/", &root), 0);
  const std::string number = std::to_string(major(root.st_dev)) + ":" + std::to_string(minor(root.st_dev));
  const auto entries = read_block_sysfs();
  const auto entry = std::find_if(entries.begin(), entries.end(), [&](const BlockEntry& e) { return e.number == number; });
  if (entry == entries.end()) GTEST_SKIP() << "the root filesystem (" << number << ") is on no block device";
  const auto system = read_system_disks();
  EXPECT_TRUE(system.holds_system("/dev/" + entry->name)) << entry->name;
  EXPECT_TRUE(system.is_system_disk("/dev/" + (entry->disk.empty() ? entry->name : entry->disk))) << entry->name;
}

TEST(SystemDisksOfTheMachine, LoopDeviceAtHomeOrAsActiveSwapCarriesTheSystem) {
  KELVARI_REQUIRE_ROOT();
  LoopDevice home(32, "ext4", "HOME");
  LoopDevice data(32, "ext4", "DATA");
  LoopDevice swap(32, "swap");
  data.mount_at(make_scratch_dir("data"));
  EXPECT_FALSE(read_system_disks().is_system_disk(home.path()));

  home.mount_at("/home");  // in the test's own mount namespace
  SwapOn active(swap);
  ASSERT_FALSE(active.device.empty()) << "swapon failed";
  const auto system = read_system_disks();
  EXPECT_TRUE(system.is_system_disk(home.path()));
  EXPECT_TRUE(system.holds_system(home.path()));
  EXPECT_TRUE(system.is_system_disk(swap.path()));
  EXPECT_FALSE(system.on_system_disk(data.path()));
}

TEST(BlankDevicesOfTheMachine, OnlyTheDeviceWithoutAnySignatureIsAdded) {
  KELVARI_REQUIRE_ROOT();
  LoopDevice blank(32);
  LoopDevice formatted(32, "vfat");
  LoopDevice partitioned(32);
  partitioned.partition_gpt();  // the partition holds nothing but has an entry in the table
  age_blkid_cache();
  std::set<std::string> reported;
  for_each_block_device([&](const BlockDevice& device) { reported.insert(device_number(device.name)); });
  const auto blank_list = blank_devices(read_block_sysfs(), reported);
  EXPECT_TRUE(contains(blank_list, blank.path()));
  EXPECT_FALSE(contains(blank_list, formatted.path()));
  EXPECT_FALSE(contains(blank_list, partitioned.path()));
  EXPECT_FALSE(contains(blank_list, partitioned.partition(1)));
}

}  // namespace
}  // namespace kelvari::test
