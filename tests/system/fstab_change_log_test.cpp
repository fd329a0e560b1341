// What a change of /etc/fstab leaves in the system log: one line under "kelvari" for each change
// (Apply's entry, the lines Unmount and Remove Entry take out), naming the device by node and
// image file and saying what changed and how it ended; a file that names the device nowhere
// changes nothing and logs nothing. On loop devices and an fstab of the test's own.
#include <gtest/gtest.h>

#include <functional>

#include "core/fstab.hpp"
#include "core/mounts.hpp"
#include "inventory/fresh_probe.hpp"
#include "mount/mounting.hpp"
#include "mount/remove_entry.hpp"
#include "mount/unmount.hpp"
#include "support/environment.hpp"
#include "support/loop_device.hpp"
#include "support/private_fstab.hpp"
#include "support/system_log.hpp"

namespace kelvari::test {
namespace {

const std::string others = "UUID=aaaa-1111  /  ext4  defaults  0  1\n";

std::string without_line_feed(std::string line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

struct Change {
  const char* name;
  bool entered;    // the fstab holds the device's entry before
  bool mounted;    // the device is mounted at dir before
  bool read_only;  // the fstab cannot be rewritten
  std::function<void(const LoopDevice&, const std::string& dir)> run;
  // What the line says after the device: "added to /etc/fstab: LINE: done"; none: no line.
  std::function<std::string(const std::string& entry)> logged;
};

void PrintTo(const Change& change, std::ostream* out) { *out << change.name; }

class FstabChangeLog : public testing::TestWithParam<Change> {};

TEST_P(FstabChangeLog, LeavesOneLineNamingTheDevice) {
  KELVARI_REQUIRE_ROOT();
  if (!in_private_mount_namespace()) GTEST_SKIP() << "needs a private mount namespace";
  const Change& c = GetParam();
  write_file(xbps_state_file(), "e2fsprogs\n");
  const LoopDevice loop(32, "ext4");
  const std::string dir = make_scratch_dir("changed") + "/stick";
  const std::string entry = fstab_entry(uuid_of(loop.path()), dir, "ext4");
  if (c.mounted) loop.mount_at(dir);
  // After the loop device, whose node would not show in the log's own /dev otherwise.
  SystemLog log;
  PrivateFstab fstab(others + (c.entered ? entry : ""));
  if (c.read_only) fstab.make_read_only();
  c.run(loop, dir);
  const std::string what = c.logged(without_line_feed(entry));
  // syslog(3) has sent every line by the time the change returns.
  const auto lines = log.messages(what.empty() ? 0 : 1);
  if (what.empty()) {
    EXPECT_EQ(lines, std::vector<std::string>{});
    return;
  }
  EXPECT_EQ(lines, std::vector<std::string>{loop.path() + " (image " + loop.image() + ", 32.0 MiB): " + what});
  EXPECT_EQ(log.tags(), std::vector<std::string>{"kelvari"});
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FstabChangeLog,
    testing::Values(
        Change{"ApplysEntry", false, false, false,
               [](const LoopDevice& loop, const std::string& dir) {
                 ASSERT_EQ(mount_partition(loop.path(), uuid_of(loop.path()), "ext4", dir).status, MountStatus::mounted);
               },
               [](const std::string& entry) { return "added to /etc/fstab: " + entry + ": done"; }},
        Change{"ApplysEntryRefused", false, false, true,
               [](const LoopDevice& loop, const std::string& dir) {
                 ASSERT_EQ(mount_partition(loop.path(), uuid_of(loop.path()), "ext4", dir).status,
                           MountStatus::entry_failed);
               },
               [](const std::string& entry) {
                 return "added to /etc/fstab: " + entry +
                        ": failed: the file could not be locked or written; it stays as it was";
               }},
        Change{"UnmountsRemoval", true, true, false,
               [](const LoopDevice& loop, const std::string&) {
                 ASSERT_TRUE(unmount_device(loop.path(), true).unmounted);
                 EXPECT_FALSE(is_mounted(loop.path()));
               },
               [](const std::string& entry) { return "removed from /etc/fstab: 1 line: " + entry + ": done"; }},
        Change{"UnmountWithoutALineOfIt", false, true, false,
               [](const LoopDevice& loop, const std::string&) {
                 ASSERT_TRUE(unmount_device(loop.path(), true).unmounted);
                 EXPECT_FALSE(is_mounted(loop.path()));
               },
               [](const std::string&) { return std::string(); }},
        Change{"RemoveEntry", true, false, false,
               [](const LoopDevice& loop, const std::string&) { ASSERT_TRUE(remove_entry(read_device_names(loop.path())).ok); },
               [](const std::string& entry) { return "removed from /etc/fstab: 1 line: " + entry + ": done"; }},
        Change{"RemoveEntryRefused", true, false, true,
               [](const LoopDevice& loop, const std::string&) { ASSERT_FALSE(remove_entry(read_device_names(loop.path())).ok); },
               [](const std::string&) {
                 return std::string("removal of its lines from /etc/fstab: failed: the file could not be locked, read or "
                                    "replaced; it stays as it was");
               }}),
    [](const testing::TestParamInfo<Change>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvari::test
