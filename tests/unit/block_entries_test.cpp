// The facts of each block device as read from a sysfs tree of the test's own: the drive's kind,
// model and serial number, its partitions and the nature of devices that are no drive.
#include <gtest/gtest.h>

#include <algorithm>

#include "inventory/block_devices.hpp"
#include "inventory/block_sysfs.hpp"
#include "inventory/system_disks.hpp"
#include "support/sysfs_tree.hpp"

namespace kelvari::test {
namespace {

// Builds a sysfs tree device by device and checks what read_block_sysfs and the functions working
// on its result make of it. entry() reads the tree at its first call and keeps the list, so a test
// must add its devices before that call; later ones are not seen through it. partition_node and
// partitions_of take the tree's root instead and see what was added in between. The last test
// fills the list itself and hands the same one to the scan, the lookup and the system disks.
class BlockEntries : public testing::Test {
 protected:
  // An empty list counts as not read yet. The reference points into entries and is valid until
  // that vector is filled again. An unknown name throws, which fails the test instead of comparing
  // a default entry.
  const BlockEntry& entry(const std::string& name) {
    if (entries.empty()) entries = read_block_sysfs(sys.root());
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const BlockEntry& e) { return e.name == name; });
    if (found == entries.end()) throw std::runtime_error(name + " is not in the list");
    return *found;
  }
  SysfsTree sys;
  std::vector<BlockEntry> entries;
};

TEST_F(BlockEntries, KindIsTheBusFirstThenTheDriverThenTheRotationalFlag) {
  sys.add({.name = "sda", .number = "8:0", .sectors = 2048, .place = sata_place, .rotational = "0"});
  // Going up from sata_place with .. gives this disk a place of its own beside the first, on the
  // same kind of bus. The flag then decides: 0 makes sda an SSD, 1 makes sdb a hard disk.
  sys.add({.name = "sdb", .number = "8:16", .sectors = 2048, .place = sata_place + "/../1:0:0:0", .rotational = "1"});
  sys.add({.name = "sdc", .number = "8:32", .sectors = 2048, .place = sata_place + "/../2:0:0:0"});
  // The flag 0 would make this an SSD like sda, but the place on the USB bus is looked at first.
  sys.add({.name = "sdd", .number = "8:48", .sectors = 2048, .place = usb_place, .rotational = "0"});
  // An NVMe drive in a USB enclosure is a SCSI disk on the USB bus.
  sys.add({.name = "sde", .number = "8:64", .sectors = 2048, .place = usb_place_at(2), .model = "NVMe Enclosure"});
  sys.add({.name = "nvme0n1", .number = "259:0", .sectors = 2048, .place = nvme_place});
  // Flag 0 again, yet the expected kind is sd, not ssd.
  sys.add({.name = "mmcblk0", .number = "179:0", .sectors = 2048, .place = mmc_place, .rotational = "0"});
  sys.add({.name = "vda", .number = "254:0", .sectors = 2048, .place = "pci0000:00/0000:00:04.0/virtio1", .rotational = "1"});
  struct Case {
    std::string name;
    DriveKind kind;
    std::string tag;
  };
  const std::vector<Case> cases = {
      {"sda", DriveKind::ssd, "[SSD]"},  {"sdb", DriveKind::hdd, "[HDD]"},     {"sdc", DriveKind::hdd, "[HDD]"},
      {"sdd", DriveKind::usb, "[USB]"},  {"sde", DriveKind::usb, "[USB]"},     {"nvme0n1", DriveKind::nvme, "[NVMe]"},
      {"mmcblk0", DriveKind::sd, "[SD]"}, {"vda", DriveKind::hdd, "[HDD]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(entry(c.name).kind, c.kind) << c.name;
    EXPECT_EQ(kind_tag(entry(c.name).kind), c.tag) << c.name;
  }
}

TEST_F(BlockEntries, DriveFactsAreTheDisksAlsoForItsPartitions) {
  sys.add({.name = "sda", .number = "8:0", .sectors = 1000215216, .place = sata_place, .vendor = "ATA     ",
           .model = "Samsung SSD 860 ", .serial = "S3Z9NB0K123456A", .rotational = "0"});
  // The partition is added without a model, serial number or kind of its own, so what is expected
  // of sda2 below has to come from sda.
  sys.add_partition("sda", {.name = "sda2", .number = "8:2", .sectors = 4096}, 2);
  sys.add({.name = "sdb", .number = "8:16", .sectors = 31250000, .place = usb_place, .vendor = "SanDisk ",
           .model = "Ultra           ", .removable = "1"});
  sys.add({.name = "mmcblk0", .number = "179:0", .sectors = 62333952, .place = mmc_place, .card_name = "SD32G"});

  // libata's "ATA" names the bus, not the maker.
  EXPECT_EQ(entry("sda").model, "Samsung SSD 860");
  EXPECT_EQ(entry("sda").serial, "S3Z9NB0K123456A");
  EXPECT_FALSE(entry("sda").removable);
  EXPECT_FALSE(entry("sda").rotational);
  // Vendor and model are padded with spaces in the tree. They are trimmed and joined with one
  // space, so "SanDisk " and "Ultra           " become "SanDisk Ultra".
  EXPECT_EQ(entry("sdb").model, "SanDisk Ultra");
  EXPECT_TRUE(entry("sdb").removable);
  EXPECT_EQ(entry("mmcblk0").model, "SD32G");

  const BlockEntry& partition = entry("sda2");
  EXPECT_EQ(partition.node(), "/dev/sda2");
  EXPECT_TRUE(partition.is_partition());
  EXPECT_EQ(partition.disk, "sda");
  EXPECT_EQ(partition.partition_number, 2);
  // Sectors count 512 bytes each: 4096 * 512 = 2097152 bytes, or 2 MiB.
  EXPECT_EQ(partition.size_bytes(), 4096u * 512);
  EXPECT_EQ(partition.model, "Samsung SSD 860");
  EXPECT_EQ(partition.kind, DriveKind::ssd);
  // Read alone, a partition's entry has the same facts as in the whole list.
  const auto alone = read_block_entry("sda2", sys.root());
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->model, partition.model);
  EXPECT_EQ(alone->serial, partition.serial);
  EXPECT_EQ(alone->kind, partition.kind);
  EXPECT_EQ(alone->disk, "sda");
  // A name that is not in the tree gives an empty optional, and so does a name that is really a
  // path, even though sda itself exists.
  EXPECT_FALSE(read_block_entry("sdz", sys.root()));
  EXPECT_FALSE(read_block_entry("../sda", sys.root()));
}

// The models would mislead a search for words: "Chromebook" contains "rom", and "LoopDrive ROM"
// contains both "loop" and "rom". Both sticks must still come out as drives.
TEST_F(BlockEntries, NatureComesFromTheKernelsNumbersTypesAndNamesNotFromTheModel) {
  sys.add({.name = "sdb", .number = "8:16", .sectors = 2048, .place = usb_place, .model = "Chromebook Stick"});
  sys.add({.name = "sdc", .number = "8:32", .sectors = 2048, .place = usb_place_at(2), .model = "LoopDrive ROM"});
  sys.add({.name = "sr0", .number = "11:0", .sectors = 2048, .place = sata_place, .model = "DVD-RW DRU-190A"});
  // The SCSI type alone makes this one optical: its name and its USB place are like those of the
  // two sticks above.
  sys.add({.name = "sdd", .number = "8:48", .sectors = 2048, .place = usb_place_at(3), .scsi_type = "5"});
  sys.add({.name = "zram0", .number = "252:0", .sectors = 2048});
  sys.add({.name = "ram0", .number = "1:0", .sectors = 2048});
  sys.add({.name = "loop3", .number = "7:3", .sectors = 2048, .backing_file = "/srv/my images/root.img"});
  // The partition's major number is 259, not the 7 of loop devices, so its nature cannot be read
  // from its own number and has to follow its disk.
  sys.add_partition("loop3", {.name = "loop3p1", .number = "259:7", .sectors = 1024}, 1);
  // With no backing file and no sectors given, an unattached loop device is still a loop device.
  sys.add({.name = "loop4", .number = "7:4"});
  struct Case {
    std::string name;
    DeviceNature nature;
  };
  const std::vector<Case> cases = {
      {"sdb", DeviceNature::drive},     {"sdc", DeviceNature::drive},    {"sr0", DeviceNature::optical},
      {"sdd", DeviceNature::optical},   {"zram0", DeviceNature::zram},   {"ram0", DeviceNature::ram},
      {"loop3", DeviceNature::loop},    {"loop3p1", DeviceNature::loop}, {"loop4", DeviceNature::loop},
  };
  for (const auto& c : cases) EXPECT_EQ(entry(c.name).nature, c.nature) << c.name;
  EXPECT_EQ(entry("loop3").backing_file, "/srv/my images/root.img");
  EXPECT_EQ(entry("loop3").model, "");
}

TEST_F(BlockEntries, PartitionNodesAreThoseTheKernelMadeUnderTheDisk) {
  sys.add({.name = "nvme0n1", .number = "259:0", .sectors = 4096, .place = nvme_place});
  sys.add({.name = "nvme0n10", .number = "259:9", .sectors = 4096, .place = nvme_place});
  sys.add_partition("nvme0n10", {.name = "nvme0n10p1", .number = "259:10", .sectors = 1024}, 1);
  // nvme0n10 has a partition 1 and its name begins with nvme0n1. A match on the start of the name
  // would return nvme0n10p1 here instead of nothing.
  EXPECT_EQ(partition_node("/dev/nvme0n1", 1, sys.root()), "");
  // Partition 2 is added before partition 1, while partitions_of is expected to list them by
  // number.
  sys.add_partition("nvme0n1", {.name = "nvme0n1p2", .number = "259:2", .sectors = 1024}, 2);
  sys.add_partition("nvme0n1", {.name = "nvme0n1p1", .number = "259:1", .sectors = 1024}, 1);
  EXPECT_EQ(partition_node("/dev/nvme0n1", 1, sys.root()), "/dev/nvme0n1p1");
  EXPECT_EQ(partition_node("/dev/nvme0n1", 2, sys.root()), "/dev/nvme0n1p2");
  EXPECT_EQ(partitions_of("/dev/nvme0n1", sys.root()),
            (std::vector<PartitionNode>{{1, "/dev/nvme0n1p1"}, {2, "/dev/nvme0n1p2"}}));
  sys.add({.name = "cciss!c0d0", .number = "104:0", .sectors = 4096, .place = "pci0000:00/cciss0"});
  sys.add_partition("cciss!c0d0", {.name = "cciss!c0d0p1", .number = "104:1", .sectors = 1024}, 1);
  // This is the test's first call of entry(), so the list is read only now and includes the disk
  // added just above.
  EXPECT_EQ(entry("cciss!c0d0").node(), "/dev/cciss/c0d0");
  EXPECT_EQ(partition_node("/dev/cciss/c0d0", 1, sys.root()), "/dev/cciss/c0d0p1");
}

// sysfs writes a "/" of a kernel name as "!" (the cciss controller's disks are /dev/cciss/c0d0):
// every node the program makes of such an entry is the real one, for the signature scan, the
// blank devices, the lookup of a node's entry and the system disks alike.
TEST_F(BlockEntries, AKernelNameWithASlashIsItsRealNodeEverywhere) {
  sys.add({.name = "cciss!c0d0", .number = "104:0", .sectors = 8192, .place = "pci0000:00/cciss0"});
  sys.add_partition("cciss!c0d0", {.name = "cciss!c0d0p1", .number = "104:1", .sectors = 4096}, 1);
  sys.add_partition("cciss!c0d0", {.name = "cciss!c0d0p2", .number = "104:2", .sectors = 4096}, 2);
  sys.add({.name = "cciss!c0d1", .number = "104:16", .sectors = 8192, .place = "pci0000:00/cciss0"});
  // Filled here rather than by entry(), since the calls below take the whole list.
  entries = read_block_sysfs(sys.root());

  std::vector<std::string> probed;
  // The callback takes the place of the signature probe. It keeps the nodes it was asked about and
  // returns one set of tags per node in the same order; only c0d0p1 gets a type.
  const auto devices = scan_block_devices(entries, [&](const std::vector<std::string>& nodes) {
    probed = nodes;
    // Each optional is made with empty tags inside, so writing through tags[i]-> is valid.
    std::vector<std::optional<DeviceTags>> tags(nodes.size(), DeviceTags{});
    for (std::size_t i = 0; i < nodes.size(); ++i)
      if (nodes[i] == "/dev/cciss/c0d0p1") tags[i]->type = "ext4";
    return tags;
  });
  // c0d0 has partitions and is not probed itself; c0d1 has none and is.
  EXPECT_EQ(probed, (std::vector<std::string>{"/dev/cciss/c0d0p1", "/dev/cciss/c0d0p2", "/dev/cciss/c0d1"}));
  std::vector<std::string> listed;
  for (const auto& device : devices) listed.push_back(device.name);
  EXPECT_EQ(listed, (std::vector<std::string>{"/dev/cciss/c0d0p1", "/dev/cciss/c0d0p2", "/dev/cciss/c0d1"}));

  // The lookup takes the real path, but the entry it finds keeps the kernel's spelling with "!" in
  // name and disk.
  const BlockEntry* found = find_entry(entries, "/dev/cciss/c0d0p2");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->name, "cciss!c0d0p2");
  EXPECT_EQ(found->disk, "cciss!c0d0");

  // The mountinfo line mounts device number 104:1, which is c0d0p1, at /. That makes c0d0 a system
  // disk, and c0d0p2 lies on it although it is not mounted itself. c0d1 shares the controller but
  // not the disk, so it stays outside.
  const SystemDisks system =
      find_system_disks("36 1 104:1 / / rw,relatime shared:1 - ext4 /dev/cciss/c0d0p1 rw\n", "", entries);
  EXPECT_TRUE(system.is_system_disk("/dev/cciss/c0d0"));
  EXPECT_TRUE(system.on_system_disk("/dev/cciss/c0d0p2"));
  EXPECT_TRUE(system.holds_system("/dev/cciss/c0d0p1"));
  EXPECT_FALSE(system.on_system_disk("/dev/cciss/c0d1"));
}

}  // namespace
}  // namespace kelvari::test
