// Checking and repairing for real, on loop devices the tests make: a clean filesystem of each
// type is reported clean, a filesystem the test damaged is reported damaged, and neither check
// changes a byte of the device; a repair fixes the damage, after which the check reports clean.
// Mounted devices and devices that hold another filesystem than asked for are refused before any
// checker runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <glibmm/checksum.h>
#include <unistd.h>

#include <cstring>

#include "check/check.hpp"
#include "filesystems/filesystems.hpp"
#include "support/environment.hpp"
#include "support/loop_device.hpp"
#include "support/stand_ins.hpp"
#include "support/system_log.hpp"

namespace kelvari::test {
namespace {

// The whole device, read in large pieces (a byte-wise stream is slow in the sanitizer build).
std::string read_device(const std::string& node) {
  std::string bytes;
  const int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ADD_FAILURE() << "open " << node;
  std::string piece(1 << 20, '\0');
  for (ssize_t got; fd >= 0 && (got = ::read(fd, piece.data(), piece.size())) > 0;) bytes.append(piece, 0, got);
  if (fd >= 0) ::close(fd);
  return bytes;
}

std::string device_hash(const std::string& node) {
  const std::string bytes = read_device(node);
  EXPECT_FALSE(bytes.empty()) << node;
  return Glib::Checksum::compute_checksum(Glib::Checksum::Type::SHA256, bytes);
}

std::string read_bytes(const std::string& node, off_t offset, std::size_t count) {
  std::string bytes(count, '\0');
  const int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::pread(fd, bytes.data(), count, offset) != static_cast<ssize_t>(count)) ADD_FAILURE() << "read " << node;
  if (fd >= 0) ::close(fd);
  return bytes;
}

template <typename Number>
Number read_number(const std::string& node, off_t offset) {
  Number value{};
  const std::string bytes = read_bytes(node, offset, sizeof value);
  std::memcpy(&value, bytes.data(), sizeof value);  // little-endian on every machine the tests run on
  return value;
}

void write_bytes(const std::string& node, off_t offset, const std::string& bytes) {
  require_own_device(node);
  const int fd = ::open(node.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << node;
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()));
  ::fsync(fd);
  ::close(fd);
}

void debugfs(const std::string& node, const std::string& request) {
  require_own_device(node);
  ASSERT_TRUE(run_quietly({"debugfs", "-w", "-R", request, node}).ok()) << request;
}

// ext4: a directory whose inode the bitmap says is free, which e2fsck -p fixes on its own.
void free_a_used_inode(const std::string& node) {
  debugfs(node, "mkdir kept");
  debugfs(node, "freei kept");
}

// ext4: two files claiming the same blocks, which e2fsck -p leaves to a person.
void share_blocks_between_files(const std::string& node) {
  const std::string data = make_scratch_dir("data") + "/data";
  write_file(data, std::string(5000, 'x'));
  debugfs(node, "write " + data + " one");
  debugfs(node, "write " + data + " two");
  const RunResult block = run_program({"debugfs", "-R", "bmap one 0", node});
  ASSERT_TRUE(block.ok());
  const std::string number = block.out.substr(0, block.out.find('\n'));
  // An extent's start block lies in block[5] of the inode.
  debugfs(node, "sif two block[5] " + number);
}

// FAT: the second FAT no longer the same as the first.
void split_the_fat_copies(const std::string& node) {
  const auto sector = read_number<std::uint16_t>(node, 11);
  const auto reserved = read_number<std::uint16_t>(node, 14);
  const auto fat_sectors = read_number<std::uint32_t>(node, 36);
  const off_t second_fat = (off_t(reserved) + fat_sectors) * sector;
  write_bytes(node, second_fat + 4 * 20, std::string("\x07\x00\x00\x00", 4));
}

// exFAT: the checksum that the root directory keeps for the upcase table no longer matches
// it. (A broken boot region checksum would do too, but libblkid then no longer sees an exFAT
// at all.)
void break_the_upcase_checksum(const std::string& node) {
  const auto heap = read_number<std::uint32_t>(node, 88);
  const auto root = read_number<std::uint32_t>(node, 96);
  const auto sector_shift = read_number<std::uint8_t>(node, 108);
  const auto cluster_shift = read_number<std::uint8_t>(node, 109);
  const off_t root_at = (off_t(heap) << sector_shift) + (off_t(root - 2) << (sector_shift + cluster_shift));
  const std::string entries = read_bytes(node, root_at, 512);
  for (std::size_t at = 0; at < entries.size(); at += 32)
    if (static_cast<unsigned char>(entries[at]) == 0x82) {
      write_bytes(node, root_at + off_t(at) + 4, "\x01\x02\x03\x04");
      return;
    }
  FAIL() << "no upcase table entry in the root directory";
}

// NTFS: the first record of $MFTMirr no longer matches $MFT.
void spoil_the_mft_mirror(const std::string& node) {
  const auto sector = read_number<std::uint16_t>(node, 11);
  const auto per_cluster = read_number<std::uint8_t>(node, 13);
  const auto mirror = read_number<std::uint64_t>(node, 56);
  write_bytes(node, off_t(mirror) * sector * per_cluster + 0x100, "\x55\x66\x77");
}

// Btrfs: every copy of the root tree's block spoiled, so that its checksum fails.
void spoil_the_root_tree(const std::string& node) {
  const off_t super = 0x10000;
  const std::string fsid = read_bytes(node, super + 0x20, 16);
  const auto root = read_number<std::uint64_t>(node, super + 0x50);
  const std::string image = read_device(node);
  int spoiled = 0;
  for (std::size_t at = 0; at + 0x200 < image.size(); at += 4096) {
    if (off_t(at) == super || image.compare(at + 0x20, 16, fsid) != 0) continue;
    std::uint64_t bytenr = 0;
    std::memcpy(&bytenr, image.data() + at + 0x30, sizeof bytenr);
    if (bytenr != root) continue;
    write_bytes(node, off_t(at) + 0x100, "\xde\xad\xbe\xef");
    ++spoiled;
  }
  ASSERT_GT(spoiled, 0);
}

struct TypeCase {
  std::string fstype;
  std::uint64_t mib;
  void (*damage)(const std::string&);
  const char* damage_name;
  // How many checker runs a repair of the damage takes.
  std::size_t repair_runs;
};

void PrintTo(const TypeCase& type, std::ostream* out) { *out << type.fstype << " with " << type.damage_name; }

std::string case_name(const testing::TestParamInfo<TypeCase>& info) {
  return info.param.fstype + "_" + info.param.damage_name;
}

class EachType : public testing::TestWithParam<TypeCase> {
 protected:
  void SetUp() override {
    KELVARI_REQUIRE_ROOT();
    const Filesystem* filesystem = checker_for(GetParam().fstype);
    ASSERT_NE(filesystem, nullptr);
    KELVARI_REQUIRE_TOOL(std::string(filesystem->check.front()));
    KELVARI_REQUIRE_TOOL(std::string(filesystem->mkfs));
    if (GetParam().fstype == "ext4") KELVARI_REQUIRE_TOOL("debugfs");
    loop = std::make_unique<LoopDevice>(GetParam().mib, GetParam().fstype);
  }
  CheckResult check(CheckMode mode, std::vector<std::string>* lines = nullptr) {
    require_own_device(loop->path());
    return check_filesystem(loop->path(), GetParam().fstype, mode, [lines](const CheckProgress& progress) {
      if (!lines) return;
      for (auto& line : progress.lines.since(lines->size())) lines->push_back(std::move(line));
    });
  }
  std::unique_ptr<LoopDevice> loop;
};

TEST_P(EachType, ACleanFilesystemIsCleanAndTheCheckChangesNoByte) {
  const std::string before = device_hash(loop->path());
  std::vector<std::string> lines;
  const CheckResult result = check(CheckMode::check, &lines);
  ASSERT_TRUE(result.ok()) << int(result.problem);
  EXPECT_EQ(result.verdict, CheckVerdict::clean);
  ASSERT_EQ(result.runs.size(), 1u);
  EXPECT_EQ(result.runs[0].status, 0);
  EXPECT_FALSE(lines.empty()) << "the checker's lines are passed on as they come";
  EXPECT_EQ(device_hash(loop->path()), before);
}

TEST_P(EachType, DamageIsFoundWithoutChangingAByteAndRepairedWhereRepairIsOffered) {
  GetParam().damage(loop->path());
  const std::string damaged = device_hash(loop->path());
  const CheckResult found = check(CheckMode::check);
  ASSERT_TRUE(found.ok()) << int(found.problem);
  EXPECT_EQ(found.verdict, CheckVerdict::errors_found) << found.runs.back().last_lines;
  EXPECT_FALSE(found.runs.back().last_lines.empty());
  EXPECT_EQ(device_hash(loop->path()), damaged);

  const CheckResult repaired = check(CheckMode::repair);
  if (checker_for(GetParam().fstype)->repair.empty()) {
    EXPECT_EQ(repaired.problem, CheckProblem::repair_not_offered);
    EXPECT_TRUE(repaired.runs.empty());
    EXPECT_EQ(device_hash(loop->path()), damaged);
    return;
  }
  ASSERT_TRUE(repaired.ok()) << int(repaired.problem);
  EXPECT_EQ(repaired.verdict, CheckVerdict::errors_repaired) << repaired.runs.back().last_lines;
  EXPECT_EQ(repaired.runs.size(), GetParam().repair_runs);
  EXPECT_EQ(check(CheckMode::check).verdict, CheckVerdict::clean);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, EachType,
    testing::Values(TypeCase{"ext4", 32, free_a_used_inode, "free_inode", 1},
                    // -p stops at the shared blocks, -y settles them.
                    TypeCase{"ext4", 32, share_blocks_between_files, "shared_blocks", 2},
                    // The check before and after the repair tell what it did.
                    TypeCase{"vfat", 40, split_the_fat_copies, "fat_copies", 3},
                    TypeCase{"exfat", 32, break_the_upcase_checksum, "upcase_checksum", 1},
                    TypeCase{"ntfs", 32, spoil_the_mft_mirror, "mft_mirror", 3},
                    TypeCase{"btrfs", 120, spoil_the_root_tree, "root_tree", 0}),
    case_name);

TEST(CheckRefusal, AMountedFilesystemIsNotCheckedAndItsPlaceIsNamed) {
  KELVARI_REQUIRE_ROOT();
  LoopDevice loop(32, "ext4");
  const std::string dir = make_scratch_dir("mounted");
  loop.mount_at(dir);
  StandIns tools;
  tools.add("e2fsck");
  for (const CheckMode mode : {CheckMode::check, CheckMode::repair}) {
    const CheckResult result = check_filesystem(loop.path(), "ext4", mode);
    EXPECT_EQ(result.problem, CheckProblem::mounted);
    EXPECT_EQ(result.mount_point, dir);
  }
  EXPECT_TRUE(tools.calls().empty());
}

TEST(CheckRefusal, ADeviceThatHoldsAnotherFilesystemNowIsNotTouched) {
  KELVARI_REQUIRE_ROOT();
  LoopDevice loop(40, "vfat");
  StandIns tools;
  tools.add("e2fsck");
  const CheckResult result = check_filesystem(loop.path(), "ext4", CheckMode::repair);
  EXPECT_EQ(result.problem, CheckProblem::changed);
  EXPECT_EQ(result.found_type, "vfat");
  EXPECT_TRUE(tools.calls().empty());
}

TEST(CheckRefusal, AFailedInstallationRunsNoChecker) {
  KELVARI_REQUIRE_ROOT();
  LoopDevice loop(32, "ext4");
  StandIns tools;
  tools.add("e2fsck");
  tools.add("xbps-query", 2);
  tools.add("xbps-install", 19, "Unable to locate 'e2fsprogs' in repository pool.");
  const CheckResult result = check_filesystem(loop.path(), "ext4", CheckMode::check);
  EXPECT_EQ(result.problem, CheckProblem::install_failed);
  EXPECT_EQ(result.install.status, 19);
  EXPECT_TRUE(tools.calls("e2fsck").empty());
}

TEST(CheckRefusal, AStatusThatMeansTheToolFailedGivesNoVerdict) {
  KELVARI_REQUIRE_ROOT();
  LoopDevice loop(32, "ext4");
  StandIns tools;
  tools.add("e2fsck", 8, "e2fsck: Cannot continue, aborting.");
  const CheckResult result = check_filesystem(loop.path(), "ext4", CheckMode::check);
  EXPECT_EQ(result.problem, CheckProblem::tool_failed);
  ASSERT_EQ(result.runs.size(), 1u);
  EXPECT_EQ(result.runs[0].reading.meanings, std::vector<ExitMeaning>{ExitMeaning::operational_error});
  EXPECT_EQ(result.runs[0].last_lines, "e2fsck: Cannot continue, aborting.");
}

TEST(RepairInTheSystemLog, ARepairLeavesOneLineNamingTheDeviceAndACheckNone) {
  KELVARI_REQUIRE_ROOT();
  if (!in_private_mount_namespace()) GTEST_SKIP() << "needs a private mount namespace";
  KELVARI_REQUIRE_TOOL("e2fsck");
  KELVARI_REQUIRE_TOOL("debugfs");
  // The devices first: the log's /dev shows only the nodes there when it is made.
  LoopDevice damaged(32, "ext4");
  LoopDevice broken_checker(32, "ext4");
  free_a_used_inode(damaged.path());
  SystemLog log;
  write_file(xbps_state_file(), "e2fsprogs\n");
  EXPECT_EQ(check_filesystem(damaged.path(), "ext4", CheckMode::check).verdict, CheckVerdict::errors_found);
  EXPECT_EQ(check_filesystem(damaged.path(), "ext4", CheckMode::repair).verdict, CheckVerdict::errors_repaired);
  {
    StandIns tools;
    tools.add("e2fsck", 8, "e2fsck: Cannot continue, aborting.");
    EXPECT_EQ(check_filesystem(broken_checker.path(), "ext4", CheckMode::repair).problem, CheckProblem::tool_failed);
  }
  const auto lines = log.messages(2);
  ASSERT_EQ(lines.size(), 2u) << "one line for each repair, none for the check";
  EXPECT_EQ(lines[0], damaged.path() + " (image " + damaged.image() + ", 32.0 MiB): repair of its ext4 filesystem: done");
  EXPECT_EQ(lines[1], broken_checker.path() + " (image " + broken_checker.image() +
                          ", 32.0 MiB): repair of its ext4 filesystem: failed: e2fsck failed with exit status 8");
  EXPECT_EQ(log.messages(3, std::chrono::milliseconds(300)).size(), 2u);
}

}  // namespace
}  // namespace kelvari::test
