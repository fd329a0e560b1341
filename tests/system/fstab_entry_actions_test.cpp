// The actions of a partition that /etc/fstab lists but that is not mounted: Mount Now through its
// own line, and Remove Entry taking out exactly the lines that name it, on loop devices and an
// fstab of the test's own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>

#include "core/fstab.hpp"
#include "core/mounts.hpp"
#include "core/texts.hpp"
#include "inventory/fresh_probe.hpp"
#include "mount/mount_now.hpp"
#include "mount/mount_now_texts.hpp"
#include "mount/remove_entry.hpp"
#include "mount/remove_entry_texts.hpp"
#include "support/environment.hpp"
#include "support/fstab_forms.hpp"
#include "support/loop_device.hpp"
#include "support/private_fstab.hpp"
#include "support/stand_ins.hpp"

namespace kelvari::test {
namespace {

const std::string neighbours =
    "# /etc/fstab of the test\n"
    "UUID=aaaa-1111  /  ext4  defaults  0  1\n"
    "\n";

std::string without_line_feed(std::string line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

// content without each of the lines (whole lines, the first of each).
std::string without_lines(std::string content, const std::vector<std::string>& lines) {
  for (const auto& line : lines) {
    for (std::size_t at = 0; (at = content.find(line, at)) != std::string::npos; ++at) {
      const bool starts_line = at == 0 || content[at - 1] == '\n';
      const std::size_t end = at + line.size();
      if (starts_line && (end == content.size() || content[end] == '\n')) {
        content.erase(at, end < content.size() ? line.size() + 1 : line.size());
        break;
      }
    }
  }
  return content;
}

TEST(RemoveEntry, TakesOutExactlyTheLinesThatNameThePartitionAndReturnsThem) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("parted");
  NamedPartition partition;
  ASSERT_TRUE(run_quietly({"umount", partition.node()}).ok());
  PrivateFstab fstab(partition.fstab());
  std::vector<std::string> its_lines;
  for (const auto& form : partition.source_forms()) its_lines.push_back(without_line_feed(form.line));
  const DeviceNames names = read_device_names(partition.node());

  EXPECT_EQ(entry_lines(names), its_lines);
  const RemoveEntryResult result = remove_entry(names);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.lines, its_lines);
  // Not mounted, it has no mount point: the lines of other sources at its old place stay.
  std::string expected = partition.fstab();
  if (expected.back() != '\n') expected += '\n';
  EXPECT_EQ(fstab.read(), without_lines(expected, its_lines));
  EXPECT_TRUE(entry_lines(names).empty());
}

TEST(RemoveEntry, AnFstabThatCannotBeRewrittenStaysAsItWasAndSaysSo) {
  KELVARI_REQUIRE_ROOT();
  LoopDevice loop(16, "ext4");
  const std::string content = neighbours + fstab_entry(uuid_of(loop.path()), "/mnt/stick", "ext4");
  PrivateFstab fstab(content);
  fstab.make_read_only();
  const RemoveEntryResult result = remove_entry(read_device_names(loop.path()));
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.lines.empty());
  EXPECT_EQ(fstab.read(), content);
}

class FstabOnly : public testing::Test {
 protected:
  void SetUp() override {
    KELVARI_REQUIRE_ROOT();
    // A label of this process alone: tests running alongside make their own sticks.
    label = "stick" + std::to_string(::getpid());
    loop = std::make_unique<LoopDevice>(32, "ext4", label);
    dir = make_scratch_dir("entry") + "/my stick";
  }
  std::unique_ptr<LoopDevice> loop;
  std::string label, dir;
};

TEST_F(FstabOnly, MountNowMountsThroughItsOwnLineWithItsOptionsAndLeavesFstabAlone) {
  const std::string line = "LABEL=" + label + "  " + escape_fstab_field(dir) + "  ext4  defaults,noatime,nofail,ro  0  2";
  const std::string content = neighbours + line + "\n";
  PrivateFstab fstab(content);
  StandIns tools;
  tools.pass_through("mount");
  const MountNowResult result = mount_now(loop->path(), read_device_names(loop->path()));
  ASSERT_EQ(result.status, MountNowStatus::mounted) << result.said;
  EXPECT_EQ(result.line, line);
  EXPECT_EQ(result.target, dir);
  EXPECT_EQ(tools.calls("mount").at(0).args,
            (std::vector<std::string>{"--options-source-force", "LABEL=" + label, dir}));
  EXPECT_EQ(find_mount_point(loop->path()), dir);
  // The line's own options, read back from the kernel.
  std::string mounts_line;
  for_each_line("/proc/self/mounts", [&](const std::string& mounted) {
    if (mounted.rfind(loop->path() + " ", 0) == 0) mounts_line = mounted;
    return mounts_line.empty();
  });
  EXPECT_NE(mounts_line.find(" ro,"), std::string::npos) << mounts_line;
  EXPECT_EQ(fstab.read(), content);

  const MountNowResult again = mount_now(loop->path(), read_device_names(loop->path()));
  EXPECT_EQ(again.status, MountNowStatus::already_mounted);
  EXPECT_EQ(again.mount_point, dir);
}

TEST_F(FstabOnly, AFailingMountTellsWhatMountSaid) {
  // An option ext4 does not know: mount refuses it as the boot would.
  PrivateFstab fstab(neighbours + "UUID=" + uuid_of(loop->path()) + "  " + escape_fstab_field(dir) +
                     "  ext4  defaults,no_such_option  0  2\n");
  const MountNowResult result = mount_now(loop->path(), read_device_names(loop->path()));
  EXPECT_EQ(result.status, MountNowStatus::mount_failed);
  // Newer kernels name the option, older mounts say "bad option".
  EXPECT_TRUE(result.said.find("no_such_option") != std::string::npos ||
              result.said.find("bad option") != std::string::npos)
      << result.said;
  EXPECT_FALSE(is_mounted(loop->path()));
  is_english = true;
  EXPECT_NE(mount_now_detail(loop->path(), result).find(result.said), std::string::npos);
  is_english = false;
}

TEST_F(FstabOnly, NothingIsMountedOverADirectoryThatHoldsSomething) {
  PrivateFstab fstab(neighbours + fstab_entry(uuid_of(loop->path()), dir, "ext4"));
  ASSERT_EQ(run_quietly({"mkdir", "-p", dir}).status, 0);
  write_file(dir + "/kept", "x");
  StandIns tools;
  tools.add("mount");
  EXPECT_EQ(mount_now(loop->path(), read_device_names(loop->path())).status, MountNowStatus::not_empty);
  EXPECT_TRUE(tools.calls("mount").empty());
}

TEST_F(FstabOnly, WithoutALineOfItsOwnNothingRuns) {
  PrivateFstab fstab(neighbours + loop->path() + "0  /mnt/other  ext4  defaults  0  2\n");
  StandIns tools;
  tools.add("mount");
  EXPECT_EQ(mount_now(loop->path(), read_device_names(loop->path())).status, MountNowStatus::no_entry);
  EXPECT_TRUE(tools.calls().empty());
}

// The options of the mount of the device in this namespace, as the kernel lists them.
std::string mounted_options(const std::string& device) {
  std::string options;
  for_each_line("/proc/self/mounts", [&](const std::string& mounted) {
    std::istringstream fields(mounted);
    std::string source, target, type;
    if (fields >> source >> target >> type >> options && source == device) return false;
    options.clear();
    return true;
  });
  return options;
}

struct SharedDirectory {
  const char* name;
  bool first_line_is_a;  // whose line comes first in the file
  bool mount_a;          // whose row's Mount Now is used
};

void PrintTo(const SharedDirectory& shared, std::ostream* out) { *out << shared.name; }

// Two lines for one directory, each naming its own drive by a UUID that exists once: Mount Now of
// either drive mounts that drive, through its own line (its options), whichever line comes first.
class TwoLinesForOneDirectory : public testing::TestWithParam<SharedDirectory> {};

TEST_P(TwoLinesForOneDirectory, MountNowMountsTheChosenDriveThroughItsOwnLine) {
  KELVARI_REQUIRE_ROOT();
  const LoopDevice a(32, "ext4"), b(32, "ext4");
  const std::string dir = make_scratch_dir("shared") + "/shared";
  // A's line mounts it writable, B's read-only, so the options tell which line was used.
  const std::string line_a = "UUID=" + uuid_of(a.path()) + "  " + dir + "  ext4  defaults,nofail  0  2\n";
  const std::string line_b = "UUID=" + uuid_of(b.path()) + "  " + dir + "  ext4  defaults,nofail,ro  0  2\n";
  const std::string content = neighbours + (GetParam().first_line_is_a ? line_a + line_b : line_b + line_a);
  PrivateFstab fstab(content);
  const LoopDevice& chosen = GetParam().mount_a ? a : b;
  const LoopDevice& other = GetParam().mount_a ? b : a;

  const MountNowResult result = mount_now(chosen.path(), read_device_names(chosen.path()));
  ASSERT_EQ(result.status, MountNowStatus::mounted) << result.said;
  EXPECT_EQ(result.line + "\n", GetParam().mount_a ? line_a : line_b);
  EXPECT_EQ(find_mount_point(chosen.path()), dir);
  EXPECT_FALSE(is_mounted(other.path())) << "the drive that was not chosen got mounted";
  const std::string options = mounted_options(chosen.path());
  EXPECT_EQ(options.rfind(GetParam().mount_a ? "rw," : "ro,", 0), 0u) << options;
  EXPECT_EQ(fstab.read(), content);
}

INSTANTIATE_TEST_SUITE_P(Orders, TwoLinesForOneDirectory,
                         testing::Values(SharedDirectory{"FirstLinesDrive", true, true},
                                         SharedDirectory{"SecondLinesDrive", true, false},
                                         SharedDirectory{"FirstLinesDriveOtherOrder", false, false},
                                         SharedDirectory{"SecondLinesDriveOtherOrder", false, true}),
                         [](const testing::TestParamInfo<SharedDirectory>& info) { return std::string(info.param.name); });

TEST_F(FstabOnly, AnotherDriveThatTheLineFoundIsUnmountedAgainAndNamed) {
  // A second drive that mount takes for the line's source (two drives carrying one label, say).
  const LoopDevice other(32, "ext4");
  PrivateFstab fstab(neighbours + "LABEL=" + label + "  " + escape_fstab_field(dir) + "  ext4  defaults,nofail  0  2\n");
  StandIns tools;
  tools.script("mount", "PATH=$REAL_PATH exec mount " + other.path() + " \"${@: -1}\"");
  const MountNowResult result = mount_now(loop->path(), read_device_names(loop->path()));
  EXPECT_EQ(result.status, MountNowStatus::other_device);
  EXPECT_EQ(result.other_source, other.path());
  EXPECT_FALSE(result.left_mounted) << result.said;
  EXPECT_FALSE(is_mounted(other.path())) << "the drive that was not chosen stayed mounted";
  EXPECT_FALSE(is_mounted(loop->path()));
  is_english = true;
  const std::string detail = mount_now_detail(loop->path(), result);
  is_english = false;
  EXPECT_NE(detail.find(other.path() + " instead of " + loop->path()), std::string::npos) << detail;
  EXPECT_NE(detail.find("unmounted again"), std::string::npos) << detail;
}

TEST(EntryTexts, TheConfirmationNamesEveryLineThatGoes) {
  is_english = true;
  const EntryQuestion question =
      remove_entry_question("/dev/sdz1", {"UUID=1234  /mnt/a  ext4  defaults  0  2", "/dev/sdz1  /mnt/b  ext4  defaults  0  2"});
  EXPECT_EQ(question.heading, "Remove the entries of /dev/sdz1 from /etc/fstab?");
  EXPECT_NE(question.detail.find("UUID=1234  /mnt/a"), std::string::npos);
  EXPECT_NE(question.detail.find("/dev/sdz1  /mnt/b"), std::string::npos);
  EXPECT_EQ(question.confirm, "Remove");
  is_english = false;
}

}  // namespace
}  // namespace kelvari::test
