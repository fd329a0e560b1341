// The kernel's list of block devices read from the real sysfs, with loop devices made by the
// test: which of them carry the system (a filesystem at /home in the test's own namespace, an
// active swap area), and which the drive list shows with what signature.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "support/shell_command.hpp"
#include "inventory/block_devices.hpp"
#include "inventory/system_disks.hpp"
#include "inventory/usb_targets.hpp"
#include "support/environment.hpp"
#include "support/loop_device.hpp"

namespace kelvari::test {
namespace {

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

TEST(BlockDevicesOfTheMachine, BlankDevicesAreListedWithoutATypeAndAPartitionedDiskByItsPartitions) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("parted");
  LoopDevice blank(32);
  LoopDevice formatted(32, "vfat", "STICK");
  LoopDevice partitioned(32);
  partitioned.partition_gpt();  // the partition holds nothing
  const auto devices = scan_block_devices(read_block_sysfs());
  const auto find = [&](const std::string& name) {
    const auto found = std::find_if(devices.begin(), devices.end(), [&](const BlockDevice& d) { return d.name == name; });
    return found == devices.end() ? nullptr : &*found;
  };
  ASSERT_TRUE(find(blank.path())) << blank.path();
  EXPECT_FALSE(find(blank.path())->type);
  EXPECT_EQ(find(blank.path())->uuid, "");
  ASSERT_TRUE(find(formatted.path()));
  EXPECT_EQ(find(formatted.path())->type, "vfat");
  EXPECT_EQ(find(formatted.path())->label, "STICK");
  EXPECT_EQ(find(formatted.path())->uuid, uuid_of(formatted.path()));
  EXPECT_FALSE(find(partitioned.path()));
  ASSERT_TRUE(find(partitioned.partition(1)));
  EXPECT_FALSE(find(partitioned.partition(1))->type);
}

TEST(BlockEntryOfANode, LoopDeviceAndItsPartitionAsTheKernelHasThem) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("parted");
  LoopDevice disk(32);
  disk.partition_gpt();
  const auto whole = entry_of_node(disk.path());
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->node(), disk.path());
  EXPECT_EQ(whole->nature, DeviceNature::loop);
  EXPECT_EQ(whole->size_bytes(), 32u << 20);
  EXPECT_EQ(whole->backing_file, disk.image());
  EXPECT_FALSE(whole->is_partition());
  EXPECT_EQ(whole->model, "");

  // Found by its number, also through a link.
  const std::string link = make_scratch_dir("by-id") + "/usb-Test_Stick-0:0-part1";
  std::filesystem::create_symlink(disk.partition(1), link);
  const auto partition = entry_of_node(link);
  ASSERT_TRUE(partition);
  EXPECT_EQ(partition->node(), disk.partition(1));
  EXPECT_EQ(partition->disk, disk.path().substr(5));
  EXPECT_EQ(partition->partition_number, 1);
  EXPECT_EQ(partition->nature, DeviceNature::loop);
  EXPECT_LT(partition->size_bytes(), whole->size_bytes());
  EXPECT_EQ(partition_node(disk.path(), 1), disk.partition(1));
  EXPECT_EQ(partition_node(disk.path(), 2), "");

  for (const char* node : {"/dev/null", "/dev/kelvari-no-such-node", "/etc/fstab"}) EXPECT_FALSE(entry_of_node(node)) << node;
  // Never offered to the image writer.
  EXPECT_FALSE(is_offered_kind(*whole));
}

}  // namespace
}  // namespace kelvari::test
