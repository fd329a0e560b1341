// The drive list's grouping from facts the tests write: each drive once, under its heading, with
// its rows in the drive's order (the whole device first, the partitions by where they start,
// the free ranges where they lie), which drives have their tables read, and the words of the
// headings, the sizes and the free space in both languages.
#include <gtest/gtest.h>
#include <pango/pango.h>

#include "core/texts.hpp"
#include "pages/drive_group_texts.hpp"
#include "pages/drive_groups.hpp"

namespace kelvari::test {
namespace {

std::string shown(const std::string& markup) {
  char* text = nullptr;
  if (!pango_parse_markup(markup.c_str(), -1, 0, nullptr, &text, nullptr, nullptr)) {
    ADD_FAILURE() << "markup does not parse: " << markup;
    return {};
  }
  std::string result = text;
  g_free(text);
  return result;
}

ScannedDrive row(const std::string& device, const std::string& drive, int number) {
  ScannedDrive scanned;
  scanned.record.device = device;
  scanned.facts.device = device;
  scanned.facts.drive = drive;
  scanned.facts.partition_number = number;
  return scanned;
}

LayoutPartition partition(int number, const std::string& node, std::uint64_t start) {
  LayoutPartition made;
  made.number = number;
  made.node = node;
  made.start = start;
  made.size = 10 * mib;
  return made;
}

DiskFacts disk(const std::string& node, DeviceNature nature = DeviceNature::drive) {
  DiskFacts facts;
  facts.node = node;
  facts.nature = nature;
  facts.size_bytes = 64 * mib;
  return facts;
}

// What the groups list: "H node" for a heading, the row's device, "free START_MIB".
std::vector<std::string> listed(const std::vector<DriveGroup>& groups, const std::vector<ScannedDrive>& rows) {
  std::vector<std::string> items;
  for (const auto& group : groups) {
    items.push_back("H " + group.drive.disk.node);
    for (const auto& item : group.items)
      items.push_back(item.row ? rows[*item.row].record.device : "free " + std::to_string(item.free->start / mib));
  }
  return items;
}

TEST(DriveGroups, EachDriveHeadsItsRowsInTheDrivesOrderWithItsFreeRanges) {
  // sdb's partitions in the kernel's order (by number), which is not where they lie: 2 comes
  // first on the drive, with room before, between and after them.
  const std::vector<ScannedDrive> rows = {row("/dev/sda", "/dev/sda", 0), row("/dev/sdb1", "/dev/sdb", 1),
                                          row("/dev/sdb2", "/dev/sdb", 2), row("/dev/mapper/x", "/dev/mapper/x", 0),
                                          row("/dev/sdz9", "/dev/sdz", 9)};
  DiskFacts mapped = disk("/dev/mapper/x");
  mapped.built_on = {"/dev/sdb1"};
  const std::vector<DiskFacts> disks = {disk("/dev/sda"), disk("/dev/sdb"), mapped};
  DriveLayout sdb;
  sdb.read = DriveLayout::Read::ok;
  sdb.table = TableType::gpt;
  sdb.partitions = {partition(1, "/dev/sdb1", 40 * mib), partition(2, "/dev/sdb2", 10 * mib)};
  sdb.free = {{1 * mib, 9 * mib, false}, {20 * mib, 20 * mib, false}, {50 * mib, 14 * mib, false}};
  sdb.free_bytes = 43 * mib;
  // A layout for a drive whose table was not read for the list is never shown.
  DriveLayout unread;
  unread.read = DriveLayout::Read::unreadable;
  const std::map<std::string, DriveLayout> layouts = {{"/dev/sdb", sdb}, {"/dev/sda", unread}};

  const auto groups = group_drives(disks, rows, layouts);
  EXPECT_EQ(listed(groups, rows),
            (std::vector<std::string>{"H /dev/sda", "/dev/sda", "H /dev/sdb", "free 1", "/dev/sdb2", "free 20",
                                      "/dev/sdb1", "free 50", "H /dev/mapper/x", "/dev/mapper/x", "H /dev/sdz",
                                      "/dev/sdz9"}));
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_FALSE(groups[0].drive.layout_read);
  EXPECT_TRUE(groups[1].drive.layout_read);
  EXPECT_EQ(groups[1].drive.table, TableType::gpt);
  EXPECT_EQ(groups[1].drive.partitions, 2u);
  EXPECT_EQ(groups[1].drive.free_bytes, 43 * mib);
  EXPECT_EQ(groups[3].drive.disk.node, "/dev/sdz") << "a row whose drive the scan did not list gets a heading";

  // The tables read: of a drive or loop device with a table (the kernel shows its partitions, or
  // libblkid found one) that holds no filesystem of its own.
  DiskFacts partitioned = disk("/dev/sdc");
  partitioned.partitioned = true;
  DiskFacts empty_table = disk("/dev/loop2", DeviceNature::loop);
  empty_table.table_signature = "gpt";
  DiskFacts whole = disk("/dev/loop3", DeviceNature::loop);
  whole.whole_filesystem = true;
  whole.table_signature = "dos";
  DiskFacts optical = disk("/dev/sr0", DeviceNature::optical);
  optical.table_signature = "dos";
  mapped.table_signature = "gpt";
  const std::vector<DiskFacts> candidates = {partitioned, empty_table, disk("/dev/sdd"), whole, mapped, optical};
  EXPECT_EQ(layout_nodes(candidates), (std::vector<std::string>{"/dev/sdc", "/dev/loop2"}));

  // And those read while the signatures are: the kernel's list alone says they hold partitions.
  const auto entry = [](const std::string& name, const std::string& of, DeviceNature nature) {
    BlockEntry made;
    made.name = name;
    made.disk = of;
    made.sectors = 2048;
    made.nature = nature;
    return made;
  };
  std::vector<BlockEntry> entries = {entry("sdb", "", DeviceNature::drive), entry("sdb1", "sdb", DeviceNature::drive),
                                     entry("sdc", "", DeviceNature::drive), entry("loop4", "", DeviceNature::loop),
                                     entry("loop4p1", "loop4", DeviceNature::loop), entry("sr0", "", DeviceNature::optical)};
  EXPECT_EQ(partitioned_drives(entries), (std::vector<std::string>{"/dev/sdb", "/dev/loop4"}));
}

TEST(DriveGroupTexts, HeadingSizesAndFreeSpaceReadInBothLanguages) {
  HeadingFacts stick;
  stick.disk = disk("/dev/sdb");
  stick.disk.model = "SanDisk <Ultra> & Co";
  stick.disk.serial = "4C530001";
  stick.disk.size_bytes = 62'914'560'000;  // 58.6 GiB
  stick.layout_read = true;
  stick.table = TableType::mbr;
  stick.free_bytes = 20 * gib;
  HeadingFacts loop;
  loop.disk = disk("/dev/loop7", DeviceNature::loop);
  loop.disk.backing_file = "/srv/images/x.img";
  HeadingFacts mapped;
  mapped.disk = disk("/dev/mapper/data");
  mapped.disk.built_on = {"/dev/sda2"};
  const SpaceUse use{13'207'024'435, 62'914'560'000};

  struct Case {
    bool english;
    std::string stick_heading, stick_tooltip, loop_heading, loop_tooltip, mapped_heading, mapped_tooltip, used, free;
  };
  for (const Case& c :
       {Case{false, "SanDisk <Ultra> & Co  /dev/sdb  ·  58.6 GiB  ·  MBR",
             "Seriennummer: 4C530001\nFrei in der Partitionstabelle: 20.0 GiB",
             "Loop-Gerät  /dev/loop7  ·  64.0 MiB  ·  keine Partitionstabelle", "Loop-Gerät für /srv/images/x.img",
             "Zusammengesetztes Gerät  /dev/mapper/data  ·  64.0 MiB",
             "Aufgebaut auf /dev/sda2, kein eigenes Gerät", "12.3 GiB von 58.6 GiB belegt", "Freier Bereich 20.0 GiB"},
        Case{true, "SanDisk <Ultra> & Co  /dev/sdb  ·  58.6 GiB  ·  MBR",
             "Serial number: 4C530001\nFree in the partition table: 20.0 GiB",
             "Loop device  /dev/loop7  ·  64.0 MiB  ·  no partition table", "Loop device for /srv/images/x.img",
             "Composite device  /dev/mapper/data  ·  64.0 MiB",
             "Built on /dev/sda2, no hardware of its own", "12.3 GiB of 58.6 GiB used", "Free space 20.0 GiB"}}) {
    SCOPED_TRACE(c.english ? "English" : "German");
    is_english = c.english;
    EXPECT_EQ(shown(drive_heading_markup(stick)), c.stick_heading);
    EXPECT_EQ(drive_heading_tooltip(stick), c.stick_tooltip);
    EXPECT_EQ(shown(drive_heading_markup(loop)), c.loop_heading);
    EXPECT_EQ(drive_heading_tooltip(loop), c.loop_tooltip);
    EXPECT_EQ(drive_heading_tooltip(mapped), c.mapped_tooltip);
    EXPECT_EQ(shown(drive_heading_markup(mapped)), c.mapped_heading) << "a device built on others holds no table";
    EXPECT_EQ(device_size_text(62'914'560'000, use), c.used);
    EXPECT_EQ(device_size_text(62'914'560'000, std::nullopt), "58.6 GiB");
    EXPECT_EQ(free_space_text(20 * gib), c.free);
  }
  is_english = false;
  EXPECT_NEAR(used_fraction(use), 0.21, 0.005);
  EXPECT_EQ(used_fraction({5, 0}), 0.0);
}

}  // namespace
}  // namespace kelvari::test
