// Appending entries to and removing lines from the test's own /etc/fstab: what libmount reads
// back, which bytes stay, and that a failure at any step leaves the old file whole.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "mount/fstab.hpp"
#include "support/environment.hpp"
#include "support/fstab_fixtures.hpp"
#include "support/private_fstab.hpp"

namespace kelvari::test {
namespace {

const std::string neighbours =
    "# /etc/fstab: static file system information.\n"
    "\n"
    "UUID=aaaa-1111  /  ext4  defaults  0  1\n"
    "UUID=cccc-3333  /mnt/data2  ext4  defaults,noatime,nofail  0  2\n"
    "/dev/sdb10  /mnt/ten  ext4  defaults  0  2\n"
    "# /dev/sdb1 was the old stick on /mnt/data\n";

std::string entry_of_data() { return fstab_entry("bbbb-2222", "/mnt/data", "ext4"); }

ino_t inode_of(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

TEST(FstabAppend, KeepsEveryEarlierByteAndPutsTheEntryOnALineOfItsOwn) {
  KELVARI_REQUIRE_ROOT();
  const std::string entry = fstab_entry("bbbb-2222", "/mnt/data", "ext4");
  const struct {
    const char* old;
    const char* separator;
  } cases[] = {
      {"", ""},
      {"# only a comment\n", ""},
      {"UUID=aaaa-1111  /  ext4  defaults  0  1", "\n"},  // no final line feed
      {"UUID=aaaa-1111  /  ext4  defaults  0  1\n\n", ""},
      {"#", "\n"},
  };
  for (const auto& c : cases) {
    PrivateFstab fstab(c.old);
    ASSERT_TRUE(append_fstab_entry(entry)) << c.old;
    EXPECT_EQ(fstab.read(), std::string(c.old) + c.separator + entry) << c.old;
  }
}

TEST(FstabAppend, CreatesAMissingFstabReadableByEveryone) {
  KELVARI_REQUIRE_ROOT();
  PrivateFstab fstab;
  ASSERT_EQ(unlink("/etc/fstab"), 0);
  ASSERT_TRUE(append_fstab_entry(entry_of_data()));
  EXPECT_EQ(fstab.read(), entry_of_data());
  struct stat info {};
  ASSERT_EQ(stat("/etc/fstab", &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(FstabAppend, TargetsWithBlanksBackslashesAndHashesReadBackExactlyThroughLibmount) {
  KELVARI_REQUIRE_ROOT();
  PrivateFstab fstab("# test\n");
  const std::vector<std::string> targets = {
      "/mnt/my data", "/mnt/tab\there", "/mnt/back\\slash", "/mnt/hash#sign", "/mnt/line\nfeed",
      "/mnt/all of it \t\\#", "/mnt/not\\040a space", "/mnt/Umläute äöü"};
  for (std::size_t i = 0; i < targets.size(); ++i)
    ASSERT_TRUE(append_fstab_entry(fstab_entry("uuid-" + std::to_string(i), targets[i], "ext4")));
  const auto entries = findmnt_entries("/etc/fstab");
  ASSERT_EQ(entries.size(), targets.size()) << fstab.read();
  for (std::size_t i = 0; i < targets.size(); ++i) {
    EXPECT_EQ(entries[i].source, "UUID=uuid-" + std::to_string(i));
    EXPECT_EQ(entries[i].target, targets[i]);
    EXPECT_EQ(entries[i].fstype, "ext4");
    EXPECT_EQ(entries[i].options, "defaults,noatime,nofail");
    EXPECT_EQ(entries[i].freq, "0");
    EXPECT_EQ(entries[i].passno, "2");
  }
}

TEST(FstabAppend, AReadOnlyFstabIsReportedAndKeepsItsBytes) {
  KELVARI_REQUIRE_ROOT();
  PrivateFstab fstab(neighbours);
  fstab.make_read_only();
  EXPECT_FALSE(append_fstab_entry(entry_of_data()));
  EXPECT_EQ(fstab.read(), neighbours);
}

TEST(FstabAppend, AWriteThatRunsOutOfSpacePartWayIsCutOffAgain) {
  KELVARI_REQUIRE_ROOT();
  PrivateFstab fstab;
  // The last page of the file has room for a few bytes of the entry, and there is no page more.
  const std::string old = "# " + std::string(4096 - 12, '-') + "\n";
  TinyEtc etc(old, 0);
  EXPECT_FALSE(append_fstab_entry(entry_of_data()));
  EXPECT_EQ(read_file("/etc/fstab"), old);
}

TEST(FstabRemoval, DropsOnlyTheDevicesAndMountPointsLinesAndKeepsModeAndOwner) {
  KELVARI_REQUIRE_ROOT();
  PrivateFstab fstab(neighbours + entry_of_data() + "/dev/sdb1  /mnt/stick  vfat  defaults  0  0\n" +
                     "tmpfs  /tmp  tmpfs  defaults  0  0");
  ASSERT_EQ(chmod("/etc/fstab", 0640), 0);
  ASSERT_EQ(chown("/etc/fstab", 12, 34), 0);
  const ino_t before = inode_of("/etc/fstab");

  ASSERT_TRUE(remove_fstab_lines("/dev/sdb1", "/mnt/data"));
  EXPECT_EQ(fstab.read(), neighbours + "tmpfs  /tmp  tmpfs  defaults  0  0\n");
  struct stat info {};
  ASSERT_EQ(stat("/etc/fstab", &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(info.st_uid, 12u);
  EXPECT_EQ(info.st_gid, 34u);
  EXPECT_NE(info.st_ino, before) << "the new file is renamed over the old one, not written into it";
  EXPECT_EQ(files_starting_with("/etc", "fstab."), std::vector<std::string>{});
}

TEST(FstabRemoval, LeavesTheFileAloneWhenNoLineBelongsToTheDevice) {
  KELVARI_REQUIRE_ROOT();
  const std::string content = neighbours + "tmpfs  /tmp  tmpfs  defaults  0  0";  // no final line feed
  PrivateFstab fstab(content);
  const ino_t before = inode_of("/etc/fstab");
  EXPECT_TRUE(remove_fstab_lines("/dev/sdb1", "/mnt/data"));
  EXPECT_EQ(fstab.read(), content);
  EXPECT_EQ(inode_of("/etc/fstab"), before);
}

TEST(FstabRemoval, AMissingFstabHasNothingToRemoveAndIsNotCreated) {
  KELVARI_REQUIRE_ROOT();
  PrivateFstab fstab;
  ASSERT_EQ(unlink("/etc/fstab"), 0);
  EXPECT_TRUE(remove_fstab_lines("/dev/sdb1", "/mnt/data"));
  EXPECT_FALSE(file_exists("/etc/fstab"));
}

// A crash or a full disk at any moment of the rewrite must leave the old file as it was: the
// new content is written to a file of its own, and only a rename puts it in place.
TEST(FstabRemoval, AFailedRenameLeavesTheOldFileWholeAndNoNewFileBehind) {
  KELVARI_REQUIRE_ROOT();
  const std::string content = neighbours + entry_of_data();
  PrivateFstab fstab(content);
  fstab.make_read_only();  // the bind mount on /etc/fstab refuses the rename over it
  EXPECT_FALSE(remove_fstab_lines("/dev/sdb1", "/mnt/data"));
  EXPECT_EQ(fstab.read(), content);
  EXPECT_EQ(files_starting_with("/etc", "fstab."), std::vector<std::string>{});
}

TEST(FstabRemoval, RunningOutOfSpaceWhileWritingLeavesTheOldFileWhole) {
  KELVARI_REQUIRE_ROOT();
  PrivateFstab fstab;
  // Two pages of kept lines, one page free: the new file fails after its first page.
  std::string content = entry_of_data();
  for (int i = 0; content.size() < 6000; ++i)
    content += "UUID=keep-" + std::to_string(i) + "  /srv/keep" + std::to_string(i) + "  ext4  defaults  0  2\n";
  TinyEtc etc(content, 1);
  EXPECT_FALSE(remove_fstab_lines("/dev/sdb1", "/mnt/data"));
  EXPECT_EQ(read_file("/etc/fstab"), content);
  EXPECT_EQ(files_starting_with("/etc", "fstab."), std::vector<std::string>{});
}

TEST(FstabRemoval, AnFstabThatCannotBeReadIsNotRewritten) {
  KELVARI_REQUIRE_ROOT();
  PrivateFstab fstab;
  // A directory opens like a file but every read of it fails.
  ASSERT_EQ(unlink("/etc/fstab"), 0);
  ASSERT_EQ(mkdir("/etc/fstab", 0755), 0);
  EXPECT_FALSE(remove_fstab_lines("/dev/sdb1", "/mnt/data"));
  struct stat info {};
  ASSERT_EQ(stat("/etc/fstab", &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(files_starting_with("/etc", "fstab."), std::vector<std::string>{});
}

}  // namespace
}  // namespace kelvari::test
