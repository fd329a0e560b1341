// Which disks carry the running system, decided from texts of /proc/self/mountinfo and
// /proc/swaps and a list of block devices written by the test: nothing here looks at the
// machine's own disks.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "inventory/system_disks.hpp"
#include "support/block_entries.hpp"

namespace kelvari::test {
namespace {

// A machine with a SATA disk (two partitions), a second disk, an NVMe disk with LVM on its third
// partition, an md mirror over two more disks, a loop device and a stick.
const std::vector<BlockEntry> machine = {
    Dev("loop0", "7:0").file("/run/media/stick/root.squashfs"),
    Dev("loop1", "7:1").file("/var/tmp/scratch.img"),
    Dev("sda", "8:0"),
    Dev("sda1", "8:1").of("sda"),
    Dev("sda2", "8:2").of("sda"),
    Dev("sdb", "8:16"),
    Dev("sdb1", "8:17").of("sdb"),
    Dev("sdb2", "8:18").of("sdb"),
    Dev("sdc", "8:32"),
    Dev("sdc1", "8:33").of("sdc").held_by({"md0"}),
    Dev("sdd", "8:48"),
    Dev("sdd1", "8:49").of("sdd").held_by({"md0"}),
    Dev("sde", "8:64"),
    Dev("sde1", "8:65").of("sde"),
    Dev("md0", "9:0").on({"sdc1", "sdd1"}),
    Dev("dm-0", "253:0").on({"nvme0n1p3"}).mapper("vg-root"),
    // The second volume names no slave: the link is known only from the partition's holders.
    Dev("dm-1", "253:1").mapper("vg-data"),
    Dev("nvme0n1", "259:0"),
    Dev("nvme0n1p1", "259:1").of("nvme0n1"),
    Dev("nvme0n1p3", "259:3").of("nvme0n1").held_by({"dm-0", "dm-1"}),
};

std::string mount(const std::string& number, const std::string& point, const std::string& type,
                  const std::string& source) {
  return "36 1 " + number + " / " + point + " rw,relatime shared:1 - " + type + " " + source + " rw\n";
}

const std::string swaps_header = "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n";

// Mounts that are on every machine and carry no disk.
const std::string pseudo = "22 36 0:21 / /proc rw,relatime - proc proc rw\n"
                           "25 36 0:6 / /dev rw,nosuid - devtmpfs devtmpfs rw\n"
                           "30 36 0:26 / /tmp rw - tmpfs tmpfs rw\n";

struct Case {
  std::string name;
  std::string mountinfo;
  std::string swaps;
  std::set<std::string> disks;
};

TEST(SystemDisks, DiskCountsThroughAPartitionAStackedDeviceOrSwap) {
  const std::vector<Case> cases = {
      {"partition at /", pseudo + mount("8:2", "/", "ext4", "/dev/sda2"), swaps_header, {"/dev/sda"}},
      {"LVM volume at /", mount("253:0", "/", "ext4", "/dev/mapper/vg-root"), swaps_header,
       {"/dev/nvme0n1", "/dev/dm-0", "/dev/mapper/vg-root"}},
      {"volume known only from its partition's holders",
       mount("253:1", "/home", "xfs", "/dev/mapper/vg-data"), swaps_header,
       {"/dev/nvme0n1", "/dev/dm-1", "/dev/mapper/vg-data"}},
      {"md mirror at /boot", mount("9:0", "/boot", "ext2", "/dev/md0"), swaps_header, {"/dev/sdc", "/dev/sdd", "/dev/md0"}},
      {"/boot/efi, /usr and /var", mount("8:1", "/boot/efi", "vfat", "/dev/sda1") + mount("8:17", "/usr", "ext4", "/dev/sdb1") +
           mount("259:1", "/var", "ext4", "/dev/nvme0n1p1"),
       swaps_header, {"/dev/sda", "/dev/sdb", "/dev/nvme0n1"}},
      // btrfs gives its mounts an anonymous device number; the source names the device.
      {"btrfs subvolume at /home", mount("0:45", "/home", "btrfs", "/dev/sde1"), swaps_header, {"/dev/sde"}},
      {"active swap partition", pseudo, swaps_header + "/dev/sdb2                               partition\t1048572\t\t0\t\t-2\n",
       {"/dev/sdb"}},
      {"swap on a logical volume by its mapper name", pseudo, swaps_header + "/dev/mapper/vg-data partition 4194300 0 -2\n",
       {"/dev/nvme0n1", "/dev/dm-1", "/dev/mapper/vg-data"}},
      {"swap file", mount("8:65", "/data", "ext4", "/dev/sde1"), swaps_header + "/data/swapfile file 2097148 0 -2\n",
       {"/dev/sde"}},
      // A live system: the root is a loop device whose image lies on a stick.
      {"root on a loop device", mount("7:0", "/", "squashfs", "/dev/loop0") + mount("8:65", "/run/media/stick", "vfat", "/dev/sde1"),
       swaps_header, {"/dev/loop0", "/dev/sde"}},
      {"mounts elsewhere do not count",
       pseudo + mount("8:65", "/mnt/data", "ext4", "/dev/sde1") + mount("8:17", "/var/lib/docker", "ext4", "/dev/sdb1") +
           mount("8:18", "/home/user/usb", "vfat", "/dev/sdb2") + mount("8:1", "/boot2", "vfat", "/dev/sda1"),
       swaps_header, {}},
      {"a device the list does not know", mount("8:80", "/", "ext4", "/dev/sdf"), swaps_header, {}},
      {"nothing at all", "", "", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_system_disks(c.mountinfo, c.swaps, machine).disks, c.disks) << c.name;
  }
}

TEST(SystemDisks, PartitionsAndVolumesLiveOnTheDiskButOnlyTheMountedDeviceHoldsTheSystem) {
  const auto system = find_system_disks(mount("253:0", "/", "ext4", "/dev/mapper/vg-root") +
                                            mount("259:1", "/mnt/spare", "ext4", "/dev/nvme0n1p1"),
                                        swaps_header, machine);
  EXPECT_EQ(system.holding, (std::set<std::string>{"/dev/dm-0", "/dev/mapper/vg-root"}));
  for (const char* device : {"/dev/nvme0n1", "/dev/nvme0n1p1", "/dev/nvme0n1p3", "/dev/dm-0", "/dev/mapper/vg-root",
                             "/dev/dm-1", "/dev/mapper/vg-data"}) {
    EXPECT_TRUE(system.on_system_disk(device)) << device;
  }
  for (const char* device : {"/dev/sda", "/dev/sda1", "/dev/md0", "/dev/sdc1", "/dev/loop0", "/dev/loop1"}) {
    EXPECT_FALSE(system.on_system_disk(device)) << device;
  }
  EXPECT_FALSE(system.holds_system("/dev/nvme0n1p1"));
}

TEST(SystemDisks, LoopDeviceWhoseImageLiesOnTheSystemDiskIsNotOnIt) {
  // loop1's image is in /var/tmp on the root disk: writing the loop device harms no system.
  const auto system = find_system_disks(mount("8:2", "/", "ext4", "/dev/sda2"), swaps_header, machine);
  EXPECT_EQ(system.disks, std::set<std::string>{"/dev/sda"});
  EXPECT_FALSE(system.on_system_disk("/dev/loop1"));
  EXPECT_TRUE(system.on_system_disk("/dev/sda1"));
}

// mountinfo writes a blank of a mount point as "\040"; a loop device's backing file and a swap
// file are plain paths. The image behind the root lies under such a mount point.
TEST(SystemDisks, ImageUnderAMountPointWithABlankCarriesTheSystemOfItsDisk) {
  const std::vector<BlockEntry> live = {
      Dev("loop2", "7:2").file("/srv/my images/root.img"),
      Dev("sdb", "8:16"),
      Dev("sdb1", "8:17").of("sdb"),
      Dev("sdc", "8:32"),
      Dev("sdc1", "8:33").of("sdc"),
  };
  const std::string mounts = mount("7:2", "/", "ext4", "/dev/loop2") + mount("8:17", "/srv/my\\040images", "ext4", "/dev/sdb1") +
                             mount("8:33", "/srv/other\\011disk", "ext4", "/dev/sdc1");
  const auto system = find_system_disks(mounts, swaps_header, live);
  EXPECT_EQ(system.disks, (std::set<std::string>{"/dev/loop2", "/dev/sdb"}));
  EXPECT_TRUE(system.holds_system("/dev/loop2"));
  EXPECT_FALSE(system.holds_system("/dev/sdb1"));

  // A swap file there, named by /proc/swaps with the same escapes.
  const auto swapping = find_system_disks(pseudo + mount("8:33", "/srv/other\\011disk", "ext4", "/dev/sdc1"),
                                          swaps_header + "/srv/other\\011disk/swap\\040file file 2097148 0 -2\n", live);
  EXPECT_EQ(swapping.disks, std::set<std::string>{"/dev/sdc"});
}

}  // namespace
}  // namespace kelvari::test
