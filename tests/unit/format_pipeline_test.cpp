// The commands of the format pipeline without a disk: their fixed form, the FAT label cut, the
// name of the first partition, and that a hostile label or device name reaches each tool as one
// unchanged argument (through a real shell, into recording stand-ins).
#include <gtest/gtest.h>
#include <glib.h>

#include <chrono>

#include "format/format_pipeline.hpp"
#include "support/environment.hpp"
#include "support/hostile_words.hpp"
#include "support/stand_ins.hpp"

namespace kelvari::test {
namespace {

struct LabelCut {
  std::string label;
  std::string expected;
};

TEST(FormatPipeline, CutsTheVfatLabelToElevenBytesAtACharacterBoundary) {
  const std::vector<LabelCut> cases = {
      {"", ""},
      {"BACKUP", "BACKUP"},
      {"ELEVENBYTES", "ELEVENBYTES"},
      {"LONGLABEL12345", "LONGLABEL12"},
      {"Sicherung-\xc3\x9c", "Sicherung-"},            // Ü would be bytes 11 and 12
      {"\xc3\x84rger-\xc3\x9c" "bung", "\xc3\x84rger-\xc3\x9c" "bu"},  // Ärger-Übung: whole characters fit
      {"\xc3\x84\xc3\x96\xc3\x9c\xc3\xa4\xc3\xb6\xc3\xbc", "\xc3\x84\xc3\x96\xc3\x9c\xc3\xa4\xc3\xb6"},  // ÄÖÜäöü
      {"Photos-\xe2\x82\xac\xe2\x82\xac", "Photos-\xe2\x82\xac"},   // three-byte €
      {"Daten\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac", "Daten\xe2\x82\xac\xe2\x82\xac"},  // the cut falls between two €
      {"Urlaub\xf0\x9f\x98\x80\xf0\x9f\x98\x80", "Urlaub\xf0\x9f\x98\x80"},  // four-byte emoji
      {"\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80\xf0\x9f\x98\x80"},
  };
  for (const auto& c : cases) {
    const std::string cut = cut_vfat_label(c.label);
    EXPECT_EQ(cut, c.expected) << c.label;
    EXPECT_LE(cut.size(), 11u) << c.label;
    EXPECT_TRUE(g_utf8_validate(cut.data(), static_cast<gssize>(cut.size()), nullptr)) << c.label;
  }
}

TEST(FormatPipeline, NamesTheFirstPartitionAsTheKernelDoes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/dev/sdb", "/dev/sdb1"},         {"/dev/vda", "/dev/vda1"},
      {"/dev/nvme0n1", "/dev/nvme0n1p1"}, {"/dev/mmcblk0", "/dev/mmcblk0p1"},
      {"/dev/loop7", "/dev/loop7p1"},     {"/dev/loop12", "/dev/loop12p1"},
      {"/dev/md0", "/dev/md0p1"},
  };
  for (const auto& [device, partition] : cases) EXPECT_EQ(first_partition_path(device), partition) << device;
}

TEST(FormatPipeline, BuildsEachStepInItsFixedForm) {
  EXPECT_EQ(secure_erase_command("/dev/sdb").str(), "shred -v -n 1 /dev/sdb 2>&1 | tail -1");
  EXPECT_EQ(new_table_command("/dev/sdb").str(), "parted -s /dev/sdb mklabel gpt");
  EXPECT_EQ(new_partition_command("/dev/sdb").str(), "parted -s /dev/sdb mkpart primary 0% 100%");
  EXPECT_EQ(settle_command().str(), "udevadm settle --timeout=5");
  EXPECT_EQ(wipe_signatures_command("/dev/sdb1").str(), "wipefs -a /dev/sdb1");

  const std::vector<std::pair<std::string, std::string>> filesystems = {
      {"ext4", "mkfs.ext4 -F -L Backup /dev/sdb1"},
      {"vfat", "mkfs.fat -F32 -n Backup /dev/sdb1"},
      {"exfat", "mkfs.exfat -L Backup /dev/sdb1"},
      {"ntfs", "mkfs.ntfs -f -L Backup /dev/sdb1"},
      {"btrfs", "mkfs.btrfs -f -L Backup /dev/sdb1"},
  };
  for (const auto& [type, command] : filesystems)
    EXPECT_EQ(filesystem_command(type, "Backup", "/dev/sdb1").str(), command) << type;
}

TEST(FormatPipeline, CutsTheLabelForVfatOnlyAndPassesAnEmptyOneAsAnEmptyArgument) {
  EXPECT_EQ(filesystem_command("vfat", "LONGLABEL12345", "/dev/sdb").str(), "mkfs.fat -F32 -n LONGLABEL12 /dev/sdb");
  for (const char* type : {"ext4", "exfat", "ntfs", "btrfs"})
    EXPECT_NE(filesystem_command(type, "LONGLABEL12345", "/dev/sdb").str().find(" LONGLABEL12345 "), std::string::npos)
        << type;
  EXPECT_EQ(filesystem_command("ext4", "", "/dev/sdb").str(), "mkfs.ext4 -F -L '' /dev/sdb");
  EXPECT_EQ(filesystem_command("vfat", "", "/dev/sdb").str(), "mkfs.fat -F32 -n '' /dev/sdb");
}

// Every command of the pipeline is run through the shell into stand-ins that record their
// arguments; a label or device name that broke out of its argument would show up as extra or
// changed arguments, or as a file created by the injected command.
TEST(FormatPipeline, HostileLabelsAndDeviceNamesReachEveryToolAsOneArgument) {
  StandIns tools;
  // tail stays the real one: it only reads, and a second recording tool in the same pipeline
  // could interleave its record with shred's.
  for (const char* tool : {"shred", "parted", "wipefs", "mkfs.ext4", "mkfs.fat", "mkfs.exfat",
                           "mkfs.ntfs", "mkfs.btrfs"})
    tools.add(tool);
  const std::string pwned = scratch_dir() + "/pwned";
  const std::vector<std::string> labels = hostile_words(pwned);
  // Not device nodes at all: paths inside the scratch directory, so nothing real is reached
  // even if a stand-in were missing.
  const std::vector<std::string> devices = {scratch_dir() + "/mapper/my disk",
                                            scratch_dir() + "/dm;touch " + pwned,
                                            scratch_dir() + "/$(touch " + pwned + ")"};

  for (const auto& device : devices) {
    run(secure_erase_command(device));
    run(new_table_command(device));
    run(new_partition_command(device));
    run(wipe_signatures_command(device));
  }
  const auto calls = tools.calls();
  ASSERT_EQ(calls.size(), devices.size() * 4);
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const auto* c = &calls[i * 4];
    EXPECT_EQ(c[0].args, (std::vector<std::string>{"-v", "-n", "1", devices[i]}));
    EXPECT_EQ(c[1].args, (std::vector<std::string>{"-s", devices[i], "mklabel", "gpt"}));
    EXPECT_EQ(c[2].args, (std::vector<std::string>{"-s", devices[i], "mkpart", "primary", "0%", "100%"}));
    EXPECT_EQ(c[3].args, (std::vector<std::string>{"-a", devices[i]}));
  }

  for (const char* type : {"ext4", "vfat", "exfat", "ntfs", "btrfs"}) {
    for (const auto& label : labels) {
      const auto before = tools.calls().size();
      EXPECT_EQ(run(filesystem_command(type, label, devices[0])), 0);
      const auto after = tools.calls();
      ASSERT_EQ(after.size(), before + 1) << type << " " << label;
      const auto& args = after.back().args;
      const std::string passed = std::string(type) == "vfat" ? cut_vfat_label(label) : label;
      ASSERT_GE(args.size(), 3u);
      EXPECT_EQ(args[args.size() - 2], passed) << type;
      EXPECT_EQ(args.back(), devices[0]) << type;
    }
  }
  EXPECT_FALSE(file_exists(pwned));
}

TEST(FormatPipeline, GivesUpWaitingForANodeThatNeverAppears) {
  const std::string file = scratch_dir() + "/not-a-device";
  write_file(file, "x");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(wait_for_device_node(scratch_dir() + "/missing", std::chrono::milliseconds(300)));
  EXPECT_FALSE(wait_for_device_node(file, std::chrono::milliseconds(300)));  // a file is no partition
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(600));
  EXPECT_LT(waited, std::chrono::seconds(3));
}

}  // namespace
}  // namespace kelvari::test
