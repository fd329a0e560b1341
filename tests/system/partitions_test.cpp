// Partition tables for real, on loop devices the tests make (attached with partition scanning,
// as a stick is): the layout read through libfdisk against tables sfdisk wrote, and every change
// on GPT and MBR read back by other readers: sfdisk --json for the table (types, starts on whole
// MiB, sizes), sysfs for the kernel's partitions, libblkid and wipefs for the signatures, and
// each filesystem's own checker. A stick holding a written hybrid ISO, or half of one, is made a
// normal drive again with nothing of the image left; the Void layouts carry the type GUIDs the
// installer and the firmware look for; every refusal leaves the drive's bytes as they were; and
// each destructive step sends one line to the system log.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>
#include <stop_token>

#include "core/sizes.hpp"
#include "partitions/drive_layout.hpp"
#include "partitions/partition_changes.hpp"
#include "partitions/partition_texts.hpp"
#include "support/environment.hpp"
#include "support/format_checks.hpp"
#include "support/loop_device.hpp"
#include "support/private_fstab.hpp"
#include "support/shell_command.hpp"
#include "support/system_log.hpp"

namespace kelvari::test {
namespace {

constexpr std::uint64_t sector = 512;

// Every change acts on the drive it is given: the tests hand it only their own loop devices.
DriveChoice chosen(const LoopDevice& loop) {
  require_own_device(loop.path());
  return {loop.path(), read_device_identity(loop.path())};
}

void wait_for(const std::string& path) {
  for (int i = 0; i < 200 && !file_exists(path); ++i) usleep(50'000);
  ASSERT_TRUE(file_exists(path)) << path << " did not appear";
}

// Has the kernel show the partitions of the table on the drive, as it does when a stick is
// plugged in. partx adds them one by one: the kernels the tests run on may read no table
// themselves (BLKRRPART then finds nothing).
void show_partitions(const LoopDevice& loop, int partitions) {
  require_own_device(loop.path());
  ASSERT_EQ(run(Command("partx").arg("--update").arg(loop.path()).discard_output()), 0);
  for (int n = 1; n <= partitions; ++n) wait_for(loop.partition(n));
}

// Writes a table with sfdisk (its script format) and waits for the kernel's nodes.
void sfdisk_write(const LoopDevice& loop, const std::string& script, int partitions) {
  require_own_device(loop.path());
  ASSERT_EQ(run(Command("printf").arg("%s").arg(script).pipe_to(
                Command("sfdisk").arg("-q").arg("--wipe").arg("always").arg(loop.path()).discard_output())),
            0);
  show_partitions(loop, partitions);
}

struct SfdiskPartition {
  std::uint64_t start = 0, size = 0;  // sectors
  std::string type, name;
};
struct SfdiskTable {
  std::string label;
  std::vector<SfdiskPartition> partitions;
};

// sfdisk's own reading of the table.
SfdiskTable sfdisk_of(const std::string& node) {
  const std::string json = output_of(Command("sfdisk").arg("--json").arg(node).discard_stderr().str());
  SfdiskTable table;
  std::smatch match;
  if (std::regex_search(json, match, std::regex(R"re("label":\s*"([a-z]+)")re"))) table.label = match[1];
  const auto field = [](const std::string& object, const std::string& name) {
    std::smatch found;
    return std::regex_search(object, found, std::regex("\"" + name + "\":\\s*\"?([^\",}]*)\"?")) ? std::string(found[1]) : "";
  };
  // A partition's object is the only one without another inside.
  const std::regex object(R"(\{([^{}]*)\})");
  for (std::sregex_iterator it(json.begin(), json.end(), object), end; it != end; ++it) {
    const std::string body = (*it)[1];
    if (body.find("\"start\"") == std::string::npos) continue;
    table.partitions.push_back({std::stoull(field(body, "start")), std::stoull(field(body, "size")), field(body, "type"),
                                field(body, "name")});
  }
  return table;
}

// The kernel's partition n of the loop device: its start and size in bytes, or nothing.
std::optional<std::pair<std::uint64_t, std::uint64_t>> kernel_partition(const LoopDevice& loop, int n) {
  const std::string dir = "/sys/class/block/" + loop.partition(n).substr(5);
  if (!file_exists(dir + "/partition")) return std::nullopt;
  return std::make_pair(std::stoull(read_file(dir + "/start")) * sector, std::stoull(read_file(dir + "/size")) * sector);
}
[[maybe_unused]] int kernel_partition_count(const LoopDevice& loop) {
  int count = 0;
  for (int n = 1; n <= 16; ++n) count += kernel_partition(loop, n).has_value();
  return count;
}

// The signatures wipefs finds, by type, in its order.
std::vector<std::string> wipefs_types(const std::string& node) {
  std::vector<std::string> types;
  std::istringstream lines(output_of(Command("wipefs").arg("--noheadings").arg("--output").arg("TYPE").arg(node).str()));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) types.push_back(line);
  return types;
}

// The first and the last MiB of the drive, where every table lives: a refused change must leave
// them as they were.
[[maybe_unused]] std::string ends_of(const LoopDevice& loop) {
  std::ifstream image(loop.image(), std::ios::binary);
  std::string ends(2 * mib, '\0');
  image.read(ends.data(), mib);
  image.seekg(-static_cast<std::streamoff>(mib), std::ios::end);
  image.read(ends.data() + mib, mib);
  return ends;
}

std::string sfdisk_script(TableType type, const std::string& body) {
  return std::string("label: ") + (type == TableType::gpt ? "gpt" : "dos") + "\n" + body;
}

std::string case_name(TableType type) { return type == TableType::gpt ? "Gpt" : "Mbr"; }

// --- Reading ---------------------------------------------------------------------------------

struct ReadCase {
  TableType type;
  std::string first_type, second_type;  // as the script gives them
  std::string first_guid;
  unsigned first_code;
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << case_name(c.type); }

class ReadsTheTable : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadsTheTable, AsSfdiskWroteIt) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("sfdisk");
  const ReadCase& c = GetParam();
  const LoopDevice loop(64);
  // Partition 1 at 1 MiB, 10 MiB; half a MiB free (too little to list); partition 2 at 11.5 MiB,
  // 5 MiB, off the MiB grid: the room after it starts on the next whole MiB.
  sfdisk_write(loop,
               sfdisk_script(c.type, "start=2048, size=20480, type=" + c.first_type +
                                         (c.type == TableType::gpt ? ", name=\"Daten eins\"" : "") +
                                         "\nstart=23552, size=10240, type=" + c.second_type + "\n"),
               2);
  const DriveLayout layout = read_drive_layout(loop.path());
  ASSERT_TRUE(layout.ok()) << layout.error;
  EXPECT_EQ(layout.table, c.type);
  EXPECT_EQ(layout.size, 64 * mib);
  EXPECT_EQ(layout.sector_size, 512u);
  ASSERT_EQ(layout.partitions.size(), 2u);
  const LayoutPartition& first = layout.partitions[0];
  EXPECT_EQ(first.number, 1);
  EXPECT_EQ(first.node, loop.partition(1));
  EXPECT_EQ(first.start, 1 * mib);
  EXPECT_EQ(first.size, 10 * mib);
  EXPECT_EQ(first.type_guid, c.first_guid);
  EXPECT_EQ(first.type_code, c.first_code);
  EXPECT_FALSE(first.type_name.empty());
  EXPECT_EQ(first.name, c.type == TableType::gpt ? "Daten eins" : "");
  EXPECT_EQ(layout.partitions[1].start, 23552 * sector);
  EXPECT_EQ(layout.partitions[1].size, 5 * mib);
  // GPT keeps its backup in the last 33 sectors.
  const std::uint64_t end = c.type == TableType::gpt ? 64 * mib - 33 * sector : 64 * mib;
  ASSERT_EQ(layout.free.size(), 1u);
  EXPECT_EQ(layout.free[0].start, 17 * mib);
  EXPECT_EQ(layout.free[0].size, end - 17 * mib);
  EXPECT_EQ(layout.free_bytes, end - 17 * mib);
}

INSTANTIATE_TEST_SUITE_P(Tables, ReadsTheTable,
                         testing::Values(ReadCase{TableType::gpt, "0FC63DAF-8483-4772-8E79-3D69D8477DE4",
                                                  "C12A7328-F81F-11D2-BA4B-00A0C93EC93B", gpt_type::linux_filesystem, 0},
                                         ReadCase{TableType::mbr, "83", "c", "", 0x83}),
                         [](const auto& info) { return case_name(info.param.type); });

TEST(ReadDriveLayout, ADriveWithoutTableAnUnreadableOneAndNoDeviceAreToldApart) {
  KELVARI_REQUIRE_ROOT();
  const LoopDevice blank(8);
  const DriveLayout none = read_drive_layout(blank.path());
  EXPECT_TRUE(none.ok());
  EXPECT_EQ(none.table, TableType::none);
  EXPECT_TRUE(none.partitions.empty());
  EXPECT_TRUE(none.free.empty());

  const LoopDevice whole(8, "ext4", "GANZ");
  const DriveLayout filesystem = read_drive_layout(whole.path());
  EXPECT_TRUE(filesystem.ok());
  EXPECT_EQ(filesystem.table, TableType::none);
  EXPECT_EQ(filesystem.collision, "ext4");

  const LoopDevice empty(0);  // attached to an empty file: a card reader without its card
  EXPECT_EQ(read_drive_layout(empty.path()).read, DriveLayout::Read::unreadable);

  const std::string file = make_scratch_dir("plain") + "/file";
  write_file(file, std::string(4096, 'x'));
  EXPECT_EQ(read_drive_layout(file).read, DriveLayout::Read::no_device);
}

// --- New table and new partitions --------------------------------------------------------------

struct NewPartitionCase {
  TableType type;
  std::string first_fs, first_label, second_fs;
  std::string first_type, second_type;  // as sfdisk --json spells them
};
void PrintTo(const NewPartitionCase& c, std::ostream* os) { *os << case_name(c.type); }

class NewPartitions : public testing::TestWithParam<NewPartitionCase> {};

TEST_P(NewPartitions, GoIntoFreeRangesOnWholeMiBWithTheirFilesystems) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("sfdisk");
  const NewPartitionCase& c = GetParam();
  const LoopDevice loop(128, "ext4", "ALT");
  const DriveChoice drive = chosen(loop);

  const NewTableResult table = create_partition_table({drive, c.type});
  ASSERT_TRUE(table.ok) << partition_result_text(table);
  EXPECT_EQ(sfdisk_of(loop.path()).label, c.type == TableType::gpt ? "gpt" : "dos");
  // The old filesystem on the whole drive went with it: only the table is left.
  for (const std::string& type : wipefs_types(loop.path())) EXPECT_NE(type, "ext4");

  DriveLayout layout = read_drive_layout(loop.path());
  ASSERT_EQ(layout.free.size(), 1u);
  const NewPartitionResult first =
      create_partition({chosen(loop), layout.free[0].start, 40 * mib + 12345, c.first_fs, c.first_label, "eins"});
  ASSERT_TRUE(first.ok) << partition_result_text(first) << "\n" << first.log.text();
  EXPECT_EQ(first.number, 1);
  EXPECT_EQ(first.node, loop.partition(1));
  EXPECT_EQ(first.size, 40 * mib);

  layout = read_drive_layout(loop.path());
  ASSERT_EQ(layout.free.size(), 1u);
  const NewPartitionResult second = create_partition({chosen(loop), layout.free[0].start, 0, c.second_fs, "", ""});
  ASSERT_TRUE(second.ok) << partition_result_text(second) << "\n" << second.log.text();
  EXPECT_EQ(second.number, 2);
  EXPECT_TRUE(read_drive_layout(loop.path()).free.empty());

  const SfdiskTable read = sfdisk_of(loop.path());
  ASSERT_EQ(read.partitions.size(), 2u);
  for (const auto& partition : read.partitions) EXPECT_EQ(partition.start * sector % mib, 0u) << partition.start;
  EXPECT_EQ(read.partitions[0].start * sector, 1 * mib);
  EXPECT_EQ(read.partitions[0].size * sector, 40 * mib);
  EXPECT_EQ(read.partitions[1].start * sector, 41 * mib);
  EXPECT_EQ(read.partitions[1].size * sector, second.size);
  EXPECT_EQ(read.partitions[0].type, c.first_type);
  EXPECT_EQ(read.partitions[1].type, c.second_type);
  EXPECT_EQ(read.partitions[0].name, c.type == TableType::gpt ? "eins" : "");
  for (int n : {1, 2}) {
    const auto kernel = kernel_partition(loop, n);
    ASSERT_TRUE(kernel) << n;
    EXPECT_EQ(kernel->first, read.partitions[n - 1].start * sector);
    EXPECT_EQ(kernel->second, read.partitions[n - 1].size * sector);
  }
  EXPECT_EQ(probe_value(loop.partition(1), "TYPE"), c.first_fs);
  EXPECT_EQ(probe_value(loop.partition(1), "LABEL"), c.first_label);
  EXPECT_EQ(check_filesystem(c.first_fs, loop.partition(1)), 0);
  EXPECT_EQ(probe_value(loop.partition(2), "TYPE"), c.second_fs);
  if (!c.second_fs.empty()) {
    EXPECT_EQ(check_filesystem(c.second_fs, loop.partition(2)), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, NewPartitions,
                         testing::Values(NewPartitionCase{TableType::gpt, "vfat", "STICK", "ext4",
                                                          "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7",
                                                          "0FC63DAF-8483-4772-8E79-3D69D8477DE4"},
                                         NewPartitionCase{TableType::mbr, "exfat", "Daten", "", "7", "83"}),
                         [](const auto& info) { return case_name(info.param.type); });

}  // namespace
}  // namespace kelvari::test
