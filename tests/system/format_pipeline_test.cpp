// The format pipeline for real, on loop devices the tests make: each filesystem type read back
// by libblkid and passed by its own checker, hostile and over-long labels, a new GPT table on a
// partitioned device, the order of the steps, and secure erase overwriting the old data.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>

#include "core/command.hpp"
#include "format/format_pipeline.hpp"
#include "support/environment.hpp"
#include "support/format_checks.hpp"
#include "support/loop_device.hpp"
#include "support/stand_ins.hpp"

namespace kelvari::test {
namespace {

// The pipeline erases what it is given: every test hands it only its own loop device.
bool format(const FormatChoices& choices) {
  require_own_device(choices.device);
  return run_format_pipeline(choices);
}

struct TypeCase {
  std::string type;
  std::uint64_t size_mib;  // mkfs.btrfs wants at least 128 MiB
};

void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.type; }

class EachFilesystemType : public testing::TestWithParam<TypeCase> {};

TEST_P(EachFilesystemType, IsCreatedCleanWithItsLabelOverTheOldFilesystem) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("mkfs." + GetParam().type);
  const auto& param = GetParam();
  // An old filesystem of another type: its signatures must not survive next to the new one.
  LoopDevice loop(param.size_mib, param.type == "ext4" ? "vfat" : "ext4", "OLD");
  ASSERT_TRUE(format({loop.path(), param.type, "Backup 2024", false, false}));
  const auto tags = probe_filesystem(loop.path());
  EXPECT_EQ(tags.status, 0) << "0 means exactly one filesystem signature";
  EXPECT_EQ(tags.type, param.type);
  EXPECT_EQ(tags.label, "Backup 2024");
  EXPECT_EQ(check_filesystem(param.type, loop.path()), 0);
}

TEST_P(EachFilesystemType, TakesAnEmptyLabel) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("mkfs." + GetParam().type);
  const auto& param = GetParam();
  LoopDevice loop(param.size_mib);
  ASSERT_TRUE(format({loop.path(), param.type, "", false, false}));
  const auto tags = probe_filesystem(loop.path());
  EXPECT_EQ(tags.type, param.type);
  EXPECT_EQ(tags.label, "");
}

INSTANTIATE_TEST_SUITE_P(Formatting, EachFilesystemType,
                         testing::Values(TypeCase{"ext4", 32}, TypeCase{"vfat", 64}, TypeCase{"exfat", 32},
                                         TypeCase{"ntfs", 32}, TypeCase{"btrfs", 128}),
                         [](const auto& info) { return info.param.type; });

struct LabelCase {
  std::string name;
  std::string type;
  std::uint64_t size_mib;
  std::string label;
  std::string expected;
};

void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.name; }

class LabelsReachTheFilesystem : public testing::TestWithParam<LabelCase> {};

TEST_P(LabelsReachTheFilesystem, AsTypedOrCutForFat) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("mkfs." + GetParam().type);
  const auto& param = GetParam();
  // The injected commands would create these files in the working directory.
  const std::string dir = make_scratch_dir("injection");
  ASSERT_EQ(chdir(dir.c_str()), 0);
  LoopDevice loop(param.size_mib);
  ASSERT_TRUE(format({loop.path(), param.type, param.label, false, false}));
  const auto tags = probe_filesystem(loop.path());
  EXPECT_EQ(tags.type, param.type);
  EXPECT_EQ(tags.label, param.expected);
  for (const char* file : {"pwned-1", "pwned-2", "pwned-3"})
    EXPECT_FALSE(file_exists(dir + "/" + file)) << file;
  EXPECT_EQ(check_filesystem(param.type, loop.path()), 0);
}

// Under 64 characters: libblkid reads longer NTFS labels with a damaged 64th character.
const std::string hostile = "it's \"q\"; $(touch pwned-1) `touch pwned-2` a\\b ;touch pwned-3";

INSTANTIATE_TEST_SUITE_P(
    Formatting, LabelsReachTheFilesystem,
    testing::Values(
        LabelCase{"HostileBtrfs", "btrfs", 128, hostile, hostile},
        LabelCase{"HostileNtfs", "ntfs", 32, hostile, hostile},
        // ext4 holds 16 bytes, exFAT 11 characters: the hostile characters, shorter.
        LabelCase{"HostileExt4", "ext4", 32, "a'b\"c;$(d)`e`\\ f", "a'b\"c;$(d)`e`\\ f"},
        LabelCase{"HostileExfat", "exfat", 32, "'\";$(c)`d`\\", "'\";$(c)`d`\\"},
        LabelCase{"LongAsciiFat", "vfat", 64, "LONGLABEL12345", "LONGLABEL12"},
        // Cut at byte 11 the Ü would be split into an invalid byte, which mkfs.fat refuses.
        LabelCase{"LongMultiByteFat", "vfat", 64, "Sicherung-\xc3\x9c", "Sicherung-"}),
    [](const auto& info) { return info.param.name; });

TEST(FormatNewTable, ReplacesOldPartitionsWithOneGptPartitionCarryingTheFilesystem) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("parted");
  LoopDevice loop(64);
  require_own_device(loop.path());
  ASSERT_EQ(sh(Command("parted").arg("-s").arg(loop.path()).arg("mklabel").arg("msdos")
                   .arg("mkpart").arg("primary").arg("1MiB").arg("20MiB")
                   .arg("mkpart").arg("primary").arg("20MiB").arg("40MiB").discard_output().str()), 0);
  ASSERT_TRUE(wait_for_device_node(loop.partition(2)));
  loop.make_filesystem("ext4", "SECOND", loop.partition(2));
  ASSERT_EQ(read_partition_table(loop.path()).entries.size(), 2u);

  StandIns tools;
  for (const char* tool : {"wipefs", "mkfs.ext4"}) tools.pass_through(tool);
  ASSERT_TRUE(format({loop.path(), "ext4", "NEU", false, true}));

  const auto table = read_partition_table(loop.path());
  EXPECT_EQ(table.type, "gpt");
  ASSERT_EQ(table.entries.size(), 1u);
  EXPECT_EQ(table.entries[0].rfind("1:", 0), 0u) << table.entries[0];
  EXPECT_FALSE(file_exists(loop.partition(2)));
  const auto tags = probe_filesystem(loop.partition(1));
  EXPECT_EQ(tags.type, "ext4");
  EXPECT_EQ(tags.label, "NEU");
  EXPECT_EQ(check_filesystem("ext4", loop.partition(1)), 0);
  ASSERT_EQ(tools.calls().size(), 2u);
  EXPECT_EQ(tools.calls()[0].args, (std::vector<std::string>{"-a", loop.partition(1)}));
  EXPECT_EQ(tools.calls()[1].args, (std::vector<std::string>{"-F", "-L", "NEU", loop.partition(1)}));
}

TEST(FormatNewTable, GivesUpWhenThePartitionNeverAppears) {
  KELVARI_REQUIRE_ROOT();
  LoopDevice loop(32, "ext4", "KEEP");
  StandIns tools;
  tools.add("parted");  // makes no partition
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(format({loop.path(), "ext4", "NEU", false, true}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  // wipefs and mkfs went to the missing partition, never to the device itself.
  EXPECT_EQ(probe_filesystem(loop.path()).label, "KEEP");
}

struct StepsCase {
  std::string name;
  bool secure_erase;
  bool new_table;
  std::vector<std::string> sequence;
  bool on_partition;
};

void PrintTo(const StepsCase& c, std::ostream* os) { *os << c.name; }

class FormatSteps : public testing::TestWithParam<StepsCase> {};

TEST_P(FormatSteps, RunInTheirOrderOnTheRightNodes) {
  KELVARI_REQUIRE_ROOT();
  const auto& param = GetParam();
  LoopDevice loop(16);
  write_file(xbps_state_file(), "e2fsprogs\n");
  StandIns tools;
  for (const char* tool : {"xbps-query", "xbps-install", "shred", "parted", "udevadm", "wipefs", "mkfs.ext4"})
    tools.pass_through(tool);
  ASSERT_TRUE(format({loop.path(), "ext4", "STEPS", param.secure_erase, param.new_table}));
  EXPECT_EQ(tools.sequence(), param.sequence);

  const std::string target = param.on_partition ? loop.partition(1) : loop.path();
  for (const auto& call : tools.calls()) {
    if (call.tool == "shred") {
      EXPECT_EQ(call.args, (std::vector<std::string>{"-v", "-n", "1", loop.path()}));
    } else if (call.tool == "parted") {
      EXPECT_EQ(call.args.at(1), loop.path());
    } else if (call.tool == "wipefs") {
      EXPECT_EQ(call.args, (std::vector<std::string>{"-a", target}));
    } else if (call.tool == "mkfs.ext4") {
      EXPECT_EQ(call.args.back(), target);
    }
  }
  EXPECT_EQ(probe_filesystem(target).label, "STEPS");
}

INSTANTIATE_TEST_SUITE_P(
    Formatting, FormatSteps,
    testing::Values(
        StepsCase{"NeitherBox", false, false, {"xbps-query", "wipefs", "mkfs.ext4"}, false},
        StepsCase{"SecureErase", true, false, {"xbps-query", "shred", "wipefs", "mkfs.ext4"}, false},
        StepsCase{"NewTable", false, true, {"xbps-query", "parted", "parted", "udevadm", "wipefs", "mkfs.ext4"}, true},
        StepsCase{"Both", true, true,
                  {"xbps-query", "shred", "parted", "parted", "udevadm", "wipefs", "mkfs.ext4"}, true}),
    [](const auto& info) { return info.param.name; });

TEST(FormatSecureErase, OverwritesTheOldDataWithRandomBytes) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("mkfs.vfat");
  const std::size_t size = 64u << 20;
  LoopDevice loop(64);
  require_own_device(loop.path());
  const std::string marker = "KELVARI-OLD-DATA";
  {
    std::ofstream out(loop.path(), std::ios::binary);
    std::string block;
    while (block.size() < (1u << 20)) block += marker;
    block.resize(1u << 20);
    for (std::size_t written = 0; written < size; written += block.size()) out.write(block.data(), static_cast<std::streamsize>(block.size()));
    ASSERT_TRUE(out.flush());
  }
  ASSERT_NE(read_device(loop.path(), size / 2, 4096).find(marker), std::string::npos);

  // mkfs.fat writes only its own structures at the start, so what lies behind them is what
  // shred left there.
  ASSERT_TRUE(format({loop.path(), "vfat", "ERASED", true, false}));
  const std::string data = read_device(loop.path(), 0, size);
  EXPECT_EQ(data.find(marker), std::string::npos);
  const std::string middle = data.substr(size / 2, 1u << 20);
  EXPECT_NE(middle.find_first_not_of('\0'), std::string::npos) << "random data, not zeros";
  EXPECT_EQ(probe_filesystem(loop.path()).label, "ERASED");
  EXPECT_EQ(check_filesystem("vfat", loop.path()), 0);
}

}  // namespace
}  // namespace kelvari::test
