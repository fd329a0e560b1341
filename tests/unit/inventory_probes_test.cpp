// The device probes against small fixtures: a by-path directory and a sysfs tree of the test's
// own, and a smartctl stand-in whose output goes through the real shell.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "support/shell_command.hpp"
#include "core/texts.hpp"
#include "inventory/probes.hpp"
#include "support/environment.hpp"
#include "support/hostile_words.hpp"
#include "support/stand_ins.hpp"

namespace kelvari::test {
namespace {

// The kind tag a row shows for the device ("[USB]", "[SSD]", ...), with the USB nodes of the
// by-path directory read now.
std::string kind_shown(const std::string& device, const std::string& by_path = by_path_dir,
                       const std::string& sys = sysfs_dir) {
  return kind_tag(drive_kind_of(device, usb_nodes(by_path), sys));
}

namespace fs = std::filesystem;

// The block/<disk>/queue attributes of a sysfs tree of the test's own. Which disk a partition
// sits on comes from the kernel itself (see the system tests), not from this tree.
class FakeSysfs {
 public:
  FakeSysfs() : root_(make_scratch_dir("sys")) {}
  const std::string& root() const { return root_; }

  void disk(const std::string& name, const std::string& rotational = "") {
    fs::create_directories(root_ + "/block/" + name);
    if (!rotational.empty()) {
      fs::create_directories(root_ + "/block/" + name + "/queue");
      write_file(root_ + "/block/" + name + "/queue/rotational", rotational);
    }
  }

 private:
  std::string root_;
};

// A /dev/disk/by-path of the test's own: entry name -> the device it points to.
std::string by_path(const std::map<std::string, std::string>& entries) {
  const std::string dir = make_scratch_dir("by-path");
  for (const auto& [name, target] : entries) fs::create_symlink(target, dir + "/" + name);
  return dir;
}

const std::string usb_stick = "pci-0000:00:14.0-usb-0:1:1.0-scsi-0:0:0:0";
const std::string sata_disk = "pci-0000:00:17.0-ata-1";

TEST(DriveKind, UsbBusDecidesBeforeTheNameAndTheNameBeforeSysfs) {
  FakeSysfs sys;
  sys.disk("nvme0n1p2", "0\n");
  sys.disk("mmcblk0p1", "0\n");
  sys.disk("sda", "0\n");
  sys.disk("sdb", "1\n");
  sys.disk("sdc");  // no queue/rotational at all
  sys.disk("sdd", "x\n");
  struct Case {
    std::string device;
    std::map<std::string, std::string> entries;
    std::string kind;
  };
  const std::vector<Case> cases = {
      {"/dev/nvme0n1", {{usb_stick, "/dev/nvme0n1"}}, "[USB]"},  // a USB-attached NVMe enclosure
      {"/dev/sda1", {{usb_stick + "-part1", "/dev/sda1"}}, "[USB]"},
      {"/dev/mmcblk0p1", {{usb_stick, "/dev/mmcblk0p1"}}, "[USB]"},  // a USB card reader
      {"/dev/nvme0n1p2", {}, "[NVMe]"},
      {"/dev/mmcblk0p1", {}, "[SD]"},
      {"/dev/sda", {}, "[SSD]"},
      {"/dev/sdb", {}, "[HDD]"},
      {"/dev/sdc", {}, "[HDD]"},  // no rotational file
      {"/dev/sdd", {}, "[HDD]"},  // unreadable number
      {"/dev/sdz", {}, "[HDD]"},  // unknown to sysfs
      // Only an entry with usb in its name counts, and only for exactly the path it resolves to.
      {"/dev/sda", {{sata_disk, "/dev/sda"}}, "[SSD]"},
      {"/dev/sda", {{usb_stick + "-part1", "/dev/sda1"}}, "[SSD]"},
      {"/dev/sdb", {{usb_stick, "/dev/sdb1"}}, "[HDD]"},
      {"/dev/sd.", {{usb_stick, "/dev/sdx"}}, "[HDD]"},  // the path is text, not a pattern
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kind_shown(c.device, by_path(c.entries), sys.root()), c.kind)
        << c.device << " with " << c.entries.size() << " by-path entries";
  }
}

TEST(DriveKind, WithoutAByPathDirectoryTheUsbTestFailsQuietly) {
  FakeSysfs sys;
  sys.disk("sda", "0\n");
  EXPECT_EQ(kind_shown("/dev/sda", scratch_dir() + "/no-such-dir", sys.root()), "[SSD]");
}

TEST(DriveKind, DevicePathIsMatchedAsLiteralTextAndNeverRun) {
  // No slash after /dev/, so that an entry pointing to it resolves.
  const std::string marker = scratch_dir() + "/usb-test-ran";
  setenv("KELVARI_MARK", marker.c_str(), 1);
  const std::string hostile = "/dev/x' \"$(touch $KELVARI_MARK)\" `touch $KELVARI_MARK` ;touch $KELVARI_MARK";
  EXPECT_EQ(kind_shown(hostile, by_path({{usb_stick, "/dev/sdx"}}), scratch_dir()), "[HDD]");
  EXPECT_FALSE(file_exists(marker));
  EXPECT_EQ(kind_shown(hostile, by_path({{usb_stick, hostile}}), scratch_dir()), "[USB]");
  EXPECT_FALSE(file_exists(marker));
}

TEST(DriveKind, UsbNodesAreTheResolvedTargetsOfUsbEntriesOnly) {
  for (const char* node : {"sdx", "sdx1", "sda"}) write_file(scratch_dir() + "/" + node, "");
  const std::string dir = by_path({{usb_stick, scratch_dir() + "/sdx"},
                                   {usb_stick + "-part1", "../sdx1"},  // relative, as udev makes them
                                   {sata_disk, scratch_dir() + "/sda"}});
  // A link whose node has gone (a stick pulled out a moment ago) names the node all the same.
  fs::create_symlink("../gone", dir + "/pci-0000:00:14.0-usb-0:3:1.0-scsi-0:0:0:0");
  const std::string scratch = fs::canonical(scratch_dir()).string();
  EXPECT_EQ(usb_nodes(dir), (std::set<std::string>{scratch + "/sdx", scratch + "/sdx1", scratch + "/gone"}));
  EXPECT_TRUE(usb_nodes(scratch_dir() + "/no-such-dir").empty());
}

TEST(WholeDisk, PathThatIsNoBlockDeviceIsItsOwnDisk) {
  const std::string file = scratch_dir() + "/sda1";
  write_file(file, "");
  for (const std::string& path : {file, scratch_dir(), scratch_dir() + "/no-such-node", std::string("/dev/null"),
                                  std::string("/dev/mapper/no-such-map")})
    EXPECT_EQ(whole_disk(path), path);
}

class SmartHealth : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { is_english = GetParam(); }
  void TearDown() override { is_english = false; }
  // The health text for a drive whose smartctl prints this.
  std::string health_for(const std::string& output, const std::string& error_output = "") {
    StandIns tools;
    tools.script("smartctl", "printf '%s' " + shell_word(output) + "\nprintf '%s' " + shell_word(error_output) +
                                 " >&2\nexit 0");
    const std::string health = health_text(smart_health("/dev/sdz"));
    const auto calls = tools.calls("smartctl");
    EXPECT_EQ(calls.size(), 1u);
    if (!calls.empty()) {
      EXPECT_EQ(calls[0].args, (std::vector<std::string>{"-H", "/dev/sdz"}));
    }
    return health;
  }
};

TEST_P(SmartHealth, FirstHealthLineDecidesInTheLanguageOfTheMoment) {
  const bool en = GetParam();
  const std::string healthy = en ? "✓ Healthy" : "✓ Gesund";
  const std::string failed = en ? "✗ FAILED" : "✗ FEHLER";
  const std::string banner = "smartctl 7.4 2023-08-01 r5530 [x86_64-linux] (local build)\n\n=== START OF READ SMART DATA SECTION ===\n";
  struct Case {
    std::string output;
    std::string health;
  };
  const std::vector<Case> cases = {
      {banner + "SMART overall-health self-assessment test result: PASSED\n", healthy},
      {banner + "SMART Health Status: OK\n", healthy},  // SCSI drives
      {banner + "SMART overall-health self-assessment test result: FAILED!\n", failed},
      {banner + "smart health status: passed\n", "N/A"},  // found in any case, judged case-sensitively
      {banner + "SMART Health Status: not supported\n", "N/A"},
      {banner + "Read SMART Data failed: Input/output error\n", "N/A"},  // no health line at all
      {"", "N/A"},
      // Only the first filtered line counts.
      {banner + "SMART Health Status: OK\nSMART overall-health self-assessment test result: FAILED!\n", healthy},
      {banner + "SMART overall-health self-assessment test result: FAILED!\nSMART Health Status: OK\n", failed},
  };
  for (const auto& c : cases) EXPECT_EQ(health_for(c.output), c.health) << c.output;
}

TEST_P(SmartHealth, ErrorOutputIsNotRead) {
  EXPECT_EQ(health_for("", "SMART overall-health self-assessment test result: PASSED\n"), "N/A");
}

TEST_P(SmartHealth, MissingSmartctlGivesNotAvailable) {
  const std::string old_path = std::getenv("PATH");
  const std::string empty = make_scratch_dir("empty-path");
  // The shell and grep are found, smartctl is not.
  setenv("PATH", (empty + ":/usr/bin:/bin").c_str(), 1);
  const bool missing = system("command -v smartctl >/dev/null") != 0;
  const std::string health = health_text(smart_health("/dev/sdz"));
  setenv("PATH", old_path.c_str(), 1);
  if (!missing) GTEST_SKIP() << "smartctl is in /usr/bin or /bin here";
  EXPECT_EQ(health, "N/A");
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, SmartHealth, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "English" : "German"; });

TEST(SmartQuery, HostileDiskNameIsOneArgumentAsItStands) {
  const std::string marker = scratch_dir() + "/smart-ran";
  for (const auto& disk : hostile_words(marker)) {
    StandIns tools;
    tools.script("smartctl", "exit 0");
    EXPECT_EQ(health_text(smart_health(disk)), "N/A");
    const auto calls = tools.calls("smartctl");
    ASSERT_EQ(calls.size(), 1u) << disk;
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"-H", disk}));
  }
  EXPECT_FALSE(file_exists(marker));
}

}  // namespace
}  // namespace kelvari::test
