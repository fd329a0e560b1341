// Partition tables for real, on loop devices the tests make (attached with partition scanning,
// as a stick is): the layout read through libfdisk against tables sfdisk wrote, and every change
// on GPT and MBR read back by other readers: sfdisk --json for the table (types, starts on whole
// MiB, sizes), sysfs for the kernel's partitions, libblkid and wipefs for the signatures, and
// each filesystem's own checker. A stick holding a written hybrid ISO, or half of one, is made a
// normal drive again with nothing of the image left; the Void layouts carry the type GUIDs the
// installer and the firmware look for; every refusal leaves the drive's bytes as they were; and
// each destructive step sends one line to the system log.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <stop_token>

#include "core/jobs.hpp"
#include "core/sizes.hpp"
#include "partitions/drive_layout.hpp"
#include "partitions/partition_changes.hpp"
#include "partitions/partition_texts.hpp"
#include "support/environment.hpp"
#include "support/format_checks.hpp"
#include "support/loop_device.hpp"
#include "support/main_loop.hpp"
#include "support/private_fstab.hpp"
#include "support/shell_command.hpp"
#include "support/stand_ins.hpp"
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
int kernel_partition_count(const LoopDevice& loop) {
  int count = 0;
  for (int n = 1; n <= 16; ++n) count += kernel_partition(loop, n).has_value();
  return count;
}

// The signatures wipefs finds, in its order: "TYPE@OFFSET".
std::vector<std::string> wipefs_signatures(const std::string& node) {
  std::vector<std::string> found;
  std::istringstream lines(
      output_of(Command("wipefs").arg("--noheadings").arg("--output").arg("TYPE,OFFSET").arg(node).str()));
  for (std::string type, offset; lines >> type >> offset;) found.push_back(type + "@" + offset);
  return found;
}

// The first and the last MiB of the drive, where every table lives: a refused change must leave
// them as they were.
std::string ends_of(const LoopDevice& loop) {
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
  int sector_size;  // 4096: a drive with 4 KiB logical sectors (4Kn)
  std::string first_fs, first_label, second_fs;
  std::string first_type, second_type;  // as sfdisk --json spells them
};
std::string case_name(const NewPartitionCase& c) { return case_name(c.type) + (c.sector_size == 4096 ? "4Kn" : ""); }
void PrintTo(const NewPartitionCase& c, std::ostream* os) { *os << case_name(c); }

class NewPartitions : public testing::TestWithParam<NewPartitionCase> {};

TEST_P(NewPartitions, GoIntoFreeRangesOnWholeMiBWithTheirFilesystems) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("sfdisk");
  const NewPartitionCase& c = GetParam();
  LoopOptions options;
  options.sector_size = c.sector_size;
  const LoopDevice loop(128, options);
  loop.make_filesystem("ext4", "ALT");
  const DriveChoice drive = chosen(loop);

  const NewTableResult table = create_partition_table({drive, c.type});
  ASSERT_TRUE(table.ok) << partition_result_text(table);
  EXPECT_EQ(sfdisk_of(loop.path()).label, c.type == TableType::gpt ? "gpt" : "dos");
  // The old filesystem on the whole drive went with it: only the table is left.
  for (const std::string& found : wipefs_signatures(loop.path())) EXPECT_EQ(found.find("ext4"), std::string::npos) << found;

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
  const std::uint64_t unit = static_cast<std::uint64_t>(c.sector_size);  // sfdisk counts in the drive's sectors
  for (const auto& partition : read.partitions) EXPECT_EQ(partition.start * unit % mib, 0u) << partition.start;
  EXPECT_EQ(read.partitions[0].start * unit, 1 * mib);
  EXPECT_EQ(read.partitions[0].size * unit, 40 * mib);
  EXPECT_EQ(read.partitions[1].start * unit, 41 * mib);
  EXPECT_EQ(read.partitions[1].size * unit, second.size);
  EXPECT_EQ(read.partitions[0].type, c.first_type);
  EXPECT_EQ(read.partitions[1].type, c.second_type);
  EXPECT_EQ(read.partitions[0].name, c.type == TableType::gpt ? "eins" : "");
  for (int n : {1, 2}) {
    const auto kernel = kernel_partition(loop, n);
    ASSERT_TRUE(kernel) << n;
    EXPECT_EQ(kernel->first, read.partitions[n - 1].start * unit);
    EXPECT_EQ(kernel->second, read.partitions[n - 1].size * unit);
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
                         testing::Values(NewPartitionCase{TableType::gpt, 512, "vfat", "STICK", "ext4",
                                                          "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7",
                                                          "0FC63DAF-8483-4772-8E79-3D69D8477DE4"},
                                         NewPartitionCase{TableType::mbr, 512, "exfat", "Daten", "", "7", "83"},
                                         NewPartitionCase{TableType::gpt, 4096, "ext4", "Daten", "exfat",
                                                          "0FC63DAF-8483-4772-8E79-3D69D8477DE4",
                                                          "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"}),
                         [](const auto& info) { return case_name(info.param); });


// --- Delete ----------------------------------------------------------------------------------

class DeletePartition : public testing::TestWithParam<TableType> {};

TEST_P(DeletePartition, TakesItsFstabLinesAlongAndLeavesItsNeighbour) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("sfdisk");
  const LoopDevice loop(96);
  sfdisk_write(loop, sfdisk_script(GetParam(), "start=2048, size=81920\nstart=83968, size=81920\n"), 2);
  loop.make_filesystem("ext4", "EINS", loop.partition(1));
  loop.make_filesystem("ext4", "ZWEI", loop.partition(2));
  const std::string keep = "UUID=" + uuid_of(loop.partition(1)) + " /mnt/eins ext4 defaults 0 2";
  const std::vector<std::string> naming = {"UUID=" + uuid_of(loop.partition(2)) + " /mnt/zwei ext4 defaults 0 2",
                                           "LABEL=ZWEI /srv/zwei ext4 noauto 0 0"};
  const PrivateFstab fstab("# Kommentar\n" + naming[0] + "\n" + keep + "\n" + naming[1] + "\n");
  EXPECT_EQ(fstab_lines_naming(loop.partition(2)), naming);

  const DeletePartitionResult result = delete_partition({chosen(loop), 2, true});
  ASSERT_TRUE(result.ok) << partition_result_text(result) << "\n" << result.log.text();
  EXPECT_EQ(result.node, loop.partition(2));
  EXPECT_EQ(result.fstab_lines, naming);
  EXPECT_EQ(result.fstab_removed, 2);
  EXPECT_EQ(fstab.read(), "# Kommentar\n" + keep + "\n");

  const SfdiskTable read = sfdisk_of(loop.path());
  ASSERT_EQ(read.partitions.size(), 1u);
  EXPECT_EQ(read.partitions[0].start, 2048u);
  EXPECT_FALSE(kernel_partition(loop, 2));
  EXPECT_EQ(kernel_partition(loop, 1), std::make_pair(1 * mib, 40 * mib));
  EXPECT_EQ(probe_value(loop.partition(1), "LABEL"), "EINS");
  const DriveLayout layout = read_drive_layout(loop.path());
  ASSERT_EQ(layout.free.size(), 1u);
  EXPECT_EQ(layout.free[0].start, 41 * mib);
}

INSTANTIATE_TEST_SUITE_P(Tables, DeletePartition, testing::Values(TableType::gpt, TableType::mbr),
                         [](const auto& info) { return case_name(info.param); });

// --- A normal drive again ----------------------------------------------------------------------

// An ISO 9660 image as the live images are made: xorriso's hybrid with an EFI system partition
// appended, under an MBR (partition 1 16 blocks into the image) or a GPT.
std::string hybrid_iso(bool gpt) {
  const std::string dir = make_scratch_dir("iso");
  sh(Command("mkdir").arg(dir + "/tree").str());
  sh(Command("head").arg("-c").arg("3000000").arg("/dev/urandom").str() + " > " + shell_word(dir + "/tree/rootfs.img"));
  sh(Command("mkfs.fat").arg("-C").arg(dir + "/efi.img").arg("2048").discard_output().str());
  Command xorriso("xorriso");
  xorriso.arg("-as").arg("mkisofs").arg("-o").arg(dir + "/live.iso").arg("-V").arg("VOID_LIVE");
  if (gpt)
    xorriso.arg("-append_partition").arg("2").arg("0xef").arg(dir + "/efi.img").arg("-appended_part_as_gpt");
  else
    xorriso.arg("-partition_offset").arg("16").arg("-append_partition").arg("2").arg("0xef").arg(dir + "/efi.img");
  sh(xorriso.arg(dir + "/tree").discard_output().str());
  return dir + "/live.iso";
}

void write_image(const LoopDevice& loop, const std::string& image, std::uint64_t bytes) {
  require_own_device(loop.path());
  sh(Command("dd").arg("if=" + image).arg("of=" + loop.path()).arg("bs=4096").arg("count=" + std::to_string(bytes / 4096))
         .arg("conv=fsync").discard_output().str());
}

struct RestoreCase {
  std::string name;
  bool gpt_iso;
  bool half_over_old_gpt;  // the stick had a GPT over all of it, and the write stopped halfway
  TableType type;
  std::string filesystem;  // empty: the default for the size
  std::string expected_filesystem;
  // What wipefs finds afterwards: the new table's signatures, and the partition's exactly as a
  // fresh mkfs leaves them (exFAT's boot sector ends like an MBR, which wipefs names "dos").
  std::vector<std::string> drive_signatures, partition_signatures;
  std::string partition_type;  // as sfdisk --json spells it
};
void PrintTo(const RestoreCase& c, std::ostream* os) { *os << c.name; }

class RestoreDrive : public testing::TestWithParam<RestoreCase> {};

TEST_P(RestoreDrive, LeavesNothingOfTheImageAndOneCleanFilesystem) {
  KELVARI_REQUIRE_ROOT();
  for (const char* tool : {"xorriso", "sfdisk", "partx", "wipefs", "mkfs.fat", "fsck.vfat", "mkfs.exfat", "fsck.exfat"})
    KELVARI_REQUIRE_TOOL(tool);
  const RestoreCase& c = GetParam();
  const LoopDevice loop(64);
  const std::string iso = hybrid_iso(c.gpt_iso);
  const std::uint64_t iso_bytes = std::filesystem::file_size(iso);
  if (c.half_over_old_gpt) {
    sfdisk_write(loop, "label: gpt\nstart=2048, type=L\n", 1);
    write_image(loop, iso, iso_bytes / 2);
    EXPECT_EQ(run(Command("partx").arg("--update").arg(loop.path()).discard_output()), 0);
  } else {
    write_image(loop, iso, iso_bytes + 4095);
    show_partitions(loop, 2);
  }
  ASSERT_EQ(wipefs_signatures(loop.path()).front(), "iso9660@0x8001");

  std::vector<PartitionStep> steps;
  const Publish<PartitionProgress> publish = [&](PartitionProgress progress) {
    if (steps.empty() || steps.back() != progress.step) steps.push_back(progress.step);
  };
  const RestoreResult result = restore_drive({chosen(loop), c.type, c.filesystem, "USB"}, publish);
  ASSERT_TRUE(result.ok) << partition_result_text(result) << "\n" << result.log.text();
  EXPECT_EQ(steps, (std::vector<PartitionStep>{PartitionStep::check, PartitionStep::install_tools,
                                               PartitionStep::erase_signatures, PartitionStep::write_table,
                                               PartitionStep::tell_kernel, PartitionStep::create_filesystem,
                                               PartitionStep::verify}));
  const auto erased_at = [&](const std::string& type, std::uint64_t offset) {
    return std::any_of(result.erased.begin(), result.erased.end(),
                       [&](const Signature& s) { return s.type == type && s.offset == offset; });
  };
  EXPECT_TRUE(erased_at("iso9660", 0x8001)) << signatures_text(result.erased);
  // The old GPT's backup header in the drive's last sector went too.
  if (c.half_over_old_gpt) {
    EXPECT_TRUE(erased_at("gpt", 64 * mib - sector)) << signatures_text(result.erased);
  }

  EXPECT_EQ(wipefs_signatures(loop.path()), c.drive_signatures);
  EXPECT_EQ(wipefs_signatures(loop.partition(1)), c.partition_signatures);
  EXPECT_EQ(kernel_partition_count(loop), 1);
  const SfdiskTable read = sfdisk_of(loop.path());
  ASSERT_EQ(read.partitions.size(), 1u);
  EXPECT_EQ(read.partitions[0].start, 2048u);
  // libfdisk ends the partition on a whole MiB, which on a GPT is the one before the backup.
  EXPECT_EQ(read.partitions[0].size * sector, (c.type == TableType::gpt ? 62 : 63) * mib);
  EXPECT_EQ(read.partitions[0].type, c.partition_type);
  EXPECT_EQ(probe_value(loop.partition(1), "LABEL"), "USB");
  EXPECT_EQ(check_filesystem(c.expected_filesystem, loop.partition(1)), 0);

  EXPECT_EQ(result.node, loop.partition(1));
  EXPECT_EQ(result.filesystem, c.expected_filesystem);
  EXPECT_EQ(result.partition_size, read.partitions[0].size * sector);
  is_english = true;
  EXPECT_EQ(restored_summary(result), "1 partition, " + std::string(c.expected_filesystem == "vfat" ? "FAT32" : "exFAT") +
                                          ", " + size_text(result.partition_size) + ", label USB");
  is_english = false;
  // The record names the filesystem's command with its status, and the steps that ran none.
  const auto& record = result.log.steps();
  EXPECT_TRUE(std::any_of(record.begin(), record.end(), [](const Step& step) {
    return step.ran_program() && step.command.back().find("p1") != std::string::npos && step.status == 0;
  })) << result.log.text();
  EXPECT_TRUE(std::all_of(record.begin(), record.end(), [](const Step& step) { return step.ok; })) << result.log.text();
}

INSTANTIATE_TEST_SUITE_P(
    Sticks, RestoreDrive,
    testing::Values(RestoreCase{"HybridIsoToMbrWithFat32", false, false, TableType::mbr, "", "vfat", {"dos@0x1fe"},
                                {"vfat@0x52", "vfat@0x0", "vfat@0x1fe"}, "c"},
                    RestoreCase{"GptHybridIsoToGptWithExfat", true, false, TableType::gpt, "exfat", "exfat",
                                {"gpt@0x200", "gpt@0x3fffe00", "PMBR@0x1fe"}, {"exfat@0x3", "dos@0x1fe"},
                                "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"},
                    RestoreCase{"HalfAnIsoOverAGptToMbr", false, true, TableType::mbr, "exfat", "exfat", {"dos@0x1fe"},
                                {"exfat@0x3", "dos@0x1fe"}, "7"}),
    [](const auto& info) { return info.param.name; });

// --- Prepared for Void -------------------------------------------------------------------------

struct VoidCase {
  std::string name;
  Firmware firmware;
  std::uint64_t swap;
  std::string root;
};
void PrintTo(const VoidCase& c, std::ostream* os) { *os << c.name; }

class VoidLayout : public testing::TestWithParam<VoidCase> {};

TEST_P(VoidLayout, HasTheTypesTheFirmwareAndTheInstallerLookFor) {
  KELVARI_REQUIRE_ROOT();
  for (const char* tool : {"sfdisk", "mkfs.fat", "mkswap", "mkfs.ext4", "mkfs.btrfs"}) KELVARI_REQUIRE_TOOL(tool);
  const VoidCase& c = GetParam();
  const LoopDevice loop(2700);
  sfdisk_write(loop, "label: dos\nstart=2048, size=204800, type=83\n", 1);
  const VoidLayoutResult result = prepare_void_install({chosen(loop), c.firmware, c.swap, c.root});
  ASSERT_TRUE(result.ok) << partition_result_text(result) << "\n" << result.log.text();

  struct Expected {
    std::string type;
    std::uint64_t size;  // 0: to the end
    std::string filesystem;
  };
  std::vector<Expected> expected;
  if (c.firmware == Firmware::uefi)
    expected.push_back({gpt_type::efi_system, 512 * mib, "vfat"});
  else
    expected.push_back({gpt_type::bios_boot, 1 * mib, ""});
  if (c.swap) expected.push_back({gpt_type::linux_swap, c.swap, "swap"});
  expected.push_back({gpt_type::linux_filesystem, 0, c.root});

  const SfdiskTable read = sfdisk_of(loop.path());
  EXPECT_EQ(read.label, "gpt");
  ASSERT_EQ(read.partitions.size(), expected.size());
  ASSERT_EQ(result.partitions.size(), expected.size());
  std::uint64_t next = 1 * mib;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    const SfdiskPartition& partition = read.partitions[i];
    EXPECT_EQ(partition.type, expected[i].type) << number;
    EXPECT_EQ(partition.start * sector, next) << number;
    // The root ends on the last whole MiB before the backup GPT.
    const std::uint64_t size = expected[i].size ? expected[i].size : 2699 * mib - next;
    EXPECT_EQ(partition.size * sector, size) << number;
    next += size;
    EXPECT_EQ(kernel_partition(loop, number), std::make_pair(partition.start * sector, size)) << number;
    EXPECT_EQ(probe_value(loop.partition(number), "TYPE"), expected[i].filesystem) << number;
    EXPECT_EQ(result.partitions[i].node, loop.partition(number));
  }
  if (!c.root.empty()) {
    EXPECT_EQ(check_filesystem(c.root, result.partition(VoidPartition::Role::root)->node), 0);
  }
  EXPECT_EQ(result.bootloader_disk, loop.path());
  is_english = true;
  const std::string advice = void_installer_text(result);
  is_english = false;
  EXPECT_NE(advice.find(result.partition(VoidPartition::Role::root)->node + " as " + c.root + " mounted at /."),
            std::string::npos)
      << advice;
  if (c.firmware == Firmware::uefi) {
    EXPECT_NE(advice.find(loop.partition(1) + " as vfat mounted at /boot/efi"), std::string::npos) << advice;
  }
}

INSTANTIATE_TEST_SUITE_P(Drives, VoidLayout,
                         testing::Values(VoidCase{"UefiExt4", Firmware::uefi, 0, "ext4"},
                                         VoidCase{"UefiSwapBtrfs", Firmware::uefi, 64 * mib, "btrfs"},
                                         VoidCase{"BiosBtrfs", Firmware::bios, 0, "btrfs"},
                                         VoidCase{"BiosSwapExt4", Firmware::bios, 64 * mib, "ext4"}),
                         [](const auto& info) { return info.param.name; });

// --- Refusals ----------------------------------------------------------------------------------

struct RefusalCase {
  std::string name;
  std::uint64_t size_mib;
  std::function<void(const LoopDevice&)> prepare;
  std::function<PartitionOutcome(const LoopDevice&, DriveChoice)> change;
  PartitionRefusal::Reason expected;
  std::string says;  // a part of the English refusal, past the drive's node
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

void one_ext4_partition(const LoopDevice& loop) {
  sfdisk_write(loop, "label: gpt\nstart=2048, type=L\n", 1);
  loop.make_filesystem("ext4", "DATEN", loop.partition(1));
}

class Refused : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refused, LeavesTheDriveAsItWas) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("sfdisk");
  const RefusalCase& c = GetParam();
  const LoopDevice loop(c.size_mib);
  if (c.prepare) c.prepare(loop);
  const std::string before = ends_of(loop);
  const PartitionOutcome outcome = c.change(loop, chosen(loop));
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.refusal.reason, c.expected) << partition_refusal_text(outcome.drive, outcome.refusal);
  EXPECT_FALSE(outcome.changed);
  EXPECT_FALSE(outcome.failure);
  EXPECT_TRUE(ends_of(loop) == before) << "the first or the last MiB changed";
  is_english = true;
  const std::string english = partition_refusal_text(outcome.drive, outcome.refusal);
  is_english = false;
  EXPECT_NE(english.find(c.says), std::string::npos) << english;
  EXPECT_NE(partition_refusal_text(outcome.drive, outcome.refusal), english);
  ASSERT_FALSE(outcome.log.empty());
  EXPECT_FALSE(outcome.log.steps().back().ok);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refused,
    testing::Values(
        RefusalCase{"PartitionMounted", 64,
                    [](const LoopDevice& loop) {
                      one_ext4_partition(loop);
                      loop.mount_at(make_scratch_dir("mounted") + "/point", loop.partition(1));
                    },
                    [](const LoopDevice&, DriveChoice drive) { return PartitionOutcome(create_partition_table({drive})); },
                    PartitionRefusal::Reason::in_use, "p1 is mounted at /tmp/"},
        RefusalCase{"SystemDisk", 64,
                    [](const LoopDevice& loop) {
                      one_ext4_partition(loop);
                      loop.mount_at("/home", loop.partition(1));  // in the test's own mount namespace
                    },
                    [](const LoopDevice&, DriveChoice drive) { return PartitionOutcome(restore_drive({drive})); },
                    PartitionRefusal::Reason::system_disk, "carries the running system"},
        RefusalCase{"AnotherDriveAtTheNode", 64, one_ext4_partition,
                    [](const LoopDevice&, DriveChoice drive) {
                      const LoopDevice other(64);
                      drive.identity = read_device_identity(other.path());
                      return PartitionOutcome(create_partition_table({drive}));
                    },
                    PartitionRefusal::Reason::drive_changed, "is no longer the drive that was shown"},
        RefusalCase{"FifthPrimary", 64,
                    [](const LoopDevice& loop) {
                      sfdisk_write(loop,
                                   "label: dos\nstart=2048, size=2048\nstart=4096, size=2048\nstart=6144, size=2048\n"
                                   "start=8192, size=2048\n",
                                   4);
                    },
                    [](const LoopDevice& loop, DriveChoice drive) {
                      const DriveLayout layout = read_drive_layout(loop.path());
                      return PartitionOutcome(create_partition({drive, layout.free.at(0).start, 0, "ext4", "", ""}));
                    },
                    PartitionRefusal::Reason::fifth_primary, "An MBR holds at most four primary partitions"},
        RefusalCase{"NoFreeRangeThere", 64, one_ext4_partition,
                    [](const LoopDevice&, DriveChoice drive) {
                      return PartitionOutcome(create_partition({drive, 1 * mib, 0, "ext4", "", ""}));
                    },
                    PartitionRefusal::Reason::no_free_range, "no free space at that place"},
        RefusalCase{"MoreThanTheFreeRange", 64,
                    [](const LoopDevice& loop) { sfdisk_write(loop, "label: gpt\nstart=2048, size=2048\n", 1); },
                    [](const LoopDevice& loop, DriveChoice drive) {
                      const FreeRange range = read_drive_layout(loop.path()).free.at(0);
                      return PartitionOutcome(create_partition({drive, range.start, range.size + mib, "", "", ""}));
                    },
                    PartitionRefusal::Reason::too_large, "holds only 62.0 MiB, not 63.0 MiB"},
        RefusalCase{"InsideAnExtendedPartition", 64,
                    [](const LoopDevice& loop) {
                      sfdisk_write(loop, "label: dos\nstart=2048, size=2048\nstart=8192, size=65536, type=5\n", 2);
                    },
                    [](const LoopDevice& loop, DriveChoice drive) {
                      const DriveLayout layout = read_drive_layout(loop.path());
                      const auto inside = std::find_if(layout.free.begin(), layout.free.end(),
                                                       [](const FreeRange& range) { return range.in_extended; });
                      EXPECT_NE(inside, layout.free.end());
                      return PartitionOutcome(create_partition({drive, inside->start, 0, "ext4", "", ""}));
                    },
                    PartitionRefusal::Reason::inside_extended, "takes logical partitions only"},
        RefusalCase{"TooSmallForFat32", 24, nullptr,
                    [](const LoopDevice&, DriveChoice drive) { return PartitionOutcome(restore_drive({drive})); },
                    PartitionRefusal::Reason::too_small, "it needs 35.0 MiB, and there are 24.0 MiB"},
        RefusalCase{"TooSmallForVoid", 64, nullptr,
                    [](const LoopDevice&, DriveChoice drive) {
                      return PartitionOutcome(prepare_void_install({drive, Firmware::uefi, 0, "ext4"}));
                    },
                    PartitionRefusal::Reason::too_small, "it needs 2.5 GiB, and there are 64.0 MiB"},
        RefusalCase{"MbrOverMoreThanTwoTiB", 3 << 20, nullptr,
                    [](const LoopDevice&, DriveChoice drive) {
                      return PartitionOutcome(restore_drive({drive, TableType::mbr}));
                    },
                    PartitionRefusal::Reason::beyond_mbr, "An MBR reaches only 2.0 TiB"},
        RefusalCase{"StoppedBeforeWriting", 64, one_ext4_partition,
                    [](const LoopDevice&, DriveChoice drive) {
                      std::stop_source stop;
                      stop.request_stop();
                      return PartitionOutcome(create_partition_table({drive, TableType::mbr}, {}, stop.get_token()));
                    },
                    PartitionRefusal::Reason::stopped, "Stopped before anything was written"}),
    [](const auto& info) { return info.param.name; });

// --- As a job ------------------------------------------------------------------------------------

TEST(PartitionJob, ShowsItsStepsAndAStopBeforeWritingLeavesTheDriveAsItWas) {
  using namespace std::chrono_literals;
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("mkfs.fat");
  const LoopDevice loop(64);
  one_ext4_partition(loop);
  const std::string before = ends_of(loop);
  JobLayer jobs;
  std::vector<PartitionProgress> shown;
  std::optional<RestoreResult> result;
  const auto start = [&] {
    shown.clear();
    result.reset();
    return jobs.run<RestoreResult, PartitionProgress>(
        [drive = chosen(loop)](const JobContext& context, const Publish<PartitionProgress>& publish) {
          return restore_drive({drive}, publish, context.stop());
        },
        [&](const PartitionProgress& progress) { shown.push_back(progress); },
        [&](RestoreResult done) { result = std::move(done); }, RestoreResult{}, JobLayer::Hold::keep_open);
  };

  // XBPS waits for another one's package database: the window says so, and the user stops it.
  const std::string lock = xbps_state_file() + ".lock";
  write_file(lock, "");
  const auto job = start();
  ASSERT_TRUE(turn_main_loop_until([&] { return !shown.empty() && shown.back().waiting_for_database; }, 20s));
  jobs.stop(job);
  ASSERT_TRUE(turn_main_loop_until([&] { return result.has_value(); }, 20s));
  std::filesystem::remove(lock);
  EXPECT_EQ(result->refusal.reason, PartitionRefusal::Reason::stopped);
  EXPECT_FALSE(result->changed);
  EXPECT_TRUE(ends_of(loop) == before);
  EXPECT_EQ(probe_value(loop.partition(1), "LABEL"), "DATEN");

  start();
  ASSERT_TRUE(turn_main_loop_until([&] { return result.has_value(); }, 60s));
  ASSERT_TRUE(result->ok) << partition_result_text(*result);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back().step, PartitionStep::verify) << "the last report comes before the result";
}

// --- The system log ----------------------------------------------------------------------------

TEST(PartitionSystemLog, OneLinePerDestructiveStepAndNoneForARefusal) {
  KELVARI_REQUIRE_ROOT();
  for (const char* tool : {"mkfs.fat", "wipefs"}) KELVARI_REQUIRE_TOOL(tool);
  const LoopDevice loop(64);
  // The partition's node has to exist before the test's /dev is made: a second restore keeps
  // partition 1 where it was, so the kernel keeps its node.
  ASSERT_TRUE(restore_drive({chosen(loop)}).ok);
  const std::string drive = loop.path() + " (image " + loop.image() + ", 64.0 MiB): ";
  const std::string partition = loop.partition(1) + " (image " + loop.image() + ", 63.0 MiB): ";
  SystemLog log;
  StandIns tools;
  tools.add("mkfs.fat", 1, "mkfs.fat: unable to open the device");
  const RestoreResult failed = restore_drive({chosen(loop)});
  EXPECT_FALSE(failed.ok);
  ASSERT_TRUE(failed.failure);
  EXPECT_EQ(failed.failure->step, PartitionStep::create_filesystem);
  EXPECT_EQ(failed.failure->tool, "mkfs.fat");
  EXPECT_EQ(failed.failure->status, 1);
  EXPECT_NE(failed.failure->message.find("unable to open the device"), std::string::npos);
  const Step& mkfs = failed.log.steps().back();
  EXPECT_EQ(mkfs.command.front(), "mkfs.fat");
  EXPECT_EQ(mkfs.status, 1);
  EXPECT_FALSE(mkfs.ok);

  EXPECT_FALSE(create_partition({chosen(loop), 0, 0, "", "", ""}).ok);
  ASSERT_TRUE(create_partition_table({chosen(loop), TableType::gpt}).ok);
  const auto lines = log.messages(4);
  ASSERT_EQ(lines.size(), 4u) << testing::PrintToString(lines);
  EXPECT_EQ(lines[0], drive + "erase every signature (vfat, dos) and the first and the last MiB: done");
  EXPECT_EQ(lines[1], drive + "new MBR partition table with partition 1 (63.0 MiB at 1.0 MiB, W95 FAT32 (LBA)): done");
  EXPECT_EQ(lines[2], partition + "create filesystem vfat with the label \"USB\": failed: mkfs.fat exited with status 1");
  EXPECT_EQ(lines[3], drive + "new empty GPT partition table: done");
}
}  // namespace
}  // namespace kelvari::test
