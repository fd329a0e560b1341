// The mount table read through libmount from files of the test's own, in both formats the kernel
// writes: which device is mounted, and where, with the escapes of the fields decoded.
#include <gtest/gtest.h>

#include "core/mounts.hpp"
#include "support/environment.hpp"

namespace kelvari::test {
namespace {

// Runs one set of expectations over two table texts, one in mountinfo form and one in /proc/mounts
// form, so both must give the same answers. A text reaches MountTable as the path of a file that
// table_file has just written. A separate test covers a missing file and an empty one.
std::string table_file(const std::string& text) {
  const std::string path = make_scratch_dir("mounts") + "/table";
  write_file(path, text);
  return path;
}

// The last line has no optional field like shared:1, so its source cannot be found by counting
// fields from the start, only from the lone dash.
const std::string mountinfo =
    "22 1 0:21 / /proc rw,relatime - proc proc rw\n"
    "36 1 8:10 / /mnt/ten rw,relatime shared:1 - ext4 /dev/sda10 rw\n"
    "37 1 8:2 / /mnt/my\\040data rw,relatime shared:2 - ext4 /dev/sda2 rw\n"
    "38 1 8:2 / /srv/second rw,relatime shared:3 - ext4 /dev/sda2 rw\n"
    "39 1 0:45 / /mnt/tab\\011and\\134slash rw - vfat /dev/sdb1 rw\n";

// Same mounts in the same order as above, since both texts face the same expectations.
const std::string proc_mounts =
    "proc /proc proc rw 0 0\n"
    "/dev/sda10 /mnt/ten ext4 rw,relatime 0 0\n"
    "/dev/sda2 /mnt/my\\040data ext4 rw,relatime 0 0\n"
    "/dev/sda2 /srv/second ext4 rw,relatime 0 0\n"
    "/dev/sdb1 /mnt/tab\\011and\\134slash vfat rw 0 0\n";

class MountTableFormats : public testing::TestWithParam<const std::string*> {};

TEST_P(MountTableFormats, DeviceIsMountedWhenAMountsSourceIsExactlyItsPath) {
  const MountTable table(table_file(*GetParam()));
  EXPECT_TRUE(table.is_mounted("/dev/sda10"));
  // /dev/sda1 is only a prefix of the listed /dev/sda10, so a prefix match would fail here.
  EXPECT_FALSE(table.is_mounted("/dev/sda1"));
  EXPECT_FALSE(table.is_mounted("/dev/sda"));
  EXPECT_FALSE(table.is_mounted(""));
  EXPECT_EQ(table.mount_point("/dev/sda1"), "");
  EXPECT_EQ(table.mount_point("/dev/sda10"), "/mnt/ten");
}

TEST_P(MountTableFormats, MountPointIsTheFirstMountsDecoded) {
  const MountTable table(table_file(*GetParam()));
  // /dev/sda2 is also mounted at /srv/second; the earlier line wins.
  EXPECT_EQ(table.mount_point("/dev/sda2"), "/mnt/my data");
  // Octal 011 is 9, a tab; octal 134 is 92, a backslash.
  EXPECT_EQ(table.mount_point("/dev/sdb1"), "/mnt/tab\tand\\slash");
  // Copies ask the same table.
  const MountTable copy = table;
  EXPECT_EQ(copy.mount_point("/dev/sda2"), "/mnt/my data");
}

// The parameters are pointers, so comparing addresses is enough to name each run.
INSTANTIATE_TEST_SUITE_P(Kernel, MountTableFormats, testing::Values(&mountinfo, &proc_mounts),
                         [](const auto& info) { return info.param == &mountinfo ? "Mountinfo" : "ProcMounts"; });

TEST(MountTable, TableThatCannotBeReadIsEmpty) {
  const MountTable table(scratch_dir() + "/no-such-table");
  EXPECT_FALSE(table.is_mounted("/dev/sda2"));
  EXPECT_EQ(table.mount_point("/dev/sda2"), "");
  const MountTable empty(table_file(""));
  EXPECT_FALSE(empty.is_mounted("/dev/sda2"));
}

}  // namespace
}  // namespace kelvari::test
