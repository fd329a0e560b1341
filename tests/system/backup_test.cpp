// The fstab backup in the test's own /etc: an exact copy under the timestamped name, and no
// file under that name when the copy could not be made whole.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mount/backup.hpp"
#include "support/environment.hpp"
#include "support/fstab_fixtures.hpp"
#include "support/private_fstab.hpp"

namespace kelvari::test {
namespace {

std::vector<std::string> backups() { return files_starting_with("/etc", "fstab.backup."); }

// Odd bytes a text copy could change: no final line feed, a carriage return, a NUL, UTF-8.
const std::string content = std::string("# Umläute\r\nUUID=aaaa  /  ext4  defaults  0  1\n\0tail", 49);

TEST(FstabBackup, IsAByteIdenticalCopyNamedWithTheTimestampAndTheSourcesMode) {
  KELVARI_REQUIRE_ROOT();
  PrivateFstab fstab(content);
  ASSERT_EQ(chmod("/etc/fstab", 0640), 0);
  const std::string before = get_timestamp();
  ASSERT_TRUE(make_fstab_backup().ok);
  const std::string after = get_timestamp();
  const auto made = backups();
  ASSERT_EQ(made.size(), 1u);
  const std::string stamp = made[0].substr(std::string("fstab.backup.").size());
  EXPECT_TRUE(stamp == before || stamp == after) << made[0];
  EXPECT_EQ(read_file("/etc/" + made[0]), content);
  struct stat info {};
  ASSERT_EQ(stat(("/etc/" + made[0]).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(fstab.read(), content);
}

TEST(FstabBackup, AnEmptyFstabGivesAnEmptyBackup) {
  KELVARI_REQUIRE_ROOT();
  PrivateFstab fstab("");
  ASSERT_TRUE(make_fstab_backup().ok);
  ASSERT_EQ(backups().size(), 1u);
  EXPECT_EQ(read_file("/etc/" + backups()[0]), "");
}

TEST(FstabBackup, TwoBackupsInOneSecondGiveOneFileAndEarlierBackupsStay) {
  KELVARI_REQUIRE_ROOT();
  PrivateFstab fstab(content);
  write_file("/etc/fstab.backup.20000101_000000", "an old backup\n");
  // Retried until both copies fall into the same second.
  for (int attempt = 0; attempt < 5; ++attempt) {
    for (const auto& name : backups())
      if (name != "fstab.backup.20000101_000000") unlink(("/etc/" + name).c_str());
    const std::string first = get_timestamp();
    ASSERT_TRUE(make_fstab_backup().ok);
    ASSERT_TRUE(make_fstab_backup().ok);
    if (get_timestamp() != first) continue;
    EXPECT_EQ(backups(), (std::vector<std::string>{"fstab.backup.20000101_000000", "fstab.backup." + first}));
    EXPECT_EQ(read_file("/etc/fstab.backup." + first), content);
    EXPECT_EQ(read_file("/etc/fstab.backup.20000101_000000"), "an old backup\n");
    return;
  }
  FAIL() << "no two backups fell into one second";
}

TEST(FstabBackup, WithoutAnFstabNothingIsMade) {
  KELVARI_REQUIRE_ROOT();
  PrivateFstab fstab;
  ASSERT_EQ(unlink("/etc/fstab"), 0);
  EXPECT_FALSE(make_fstab_backup().ok);
  EXPECT_EQ(backups(), std::vector<std::string>{});
}

TEST(FstabBackup, AnFstabThatCannotBeReadGivesFalseAndNoBackupFile) {
  KELVARI_REQUIRE_ROOT();
  PrivateFstab fstab;
  // A directory opens like a file but every read of it fails.
  ASSERT_EQ(unlink("/etc/fstab"), 0);
  ASSERT_EQ(mkdir("/etc/fstab", 0755), 0);
  EXPECT_FALSE(make_fstab_backup().ok);
  EXPECT_EQ(backups(), std::vector<std::string>{});
}

TEST(FstabBackup, ACopyThatRunsOutOfSpacePartWayGivesFalseAndNoBackupFile) {
  KELVARI_REQUIRE_ROOT();
  PrivateFstab fstab;
  const std::string big(6000, '#');  // two pages; only one is free
  TinyEtc etc(big, 1);
  EXPECT_FALSE(make_fstab_backup().ok);
  EXPECT_EQ(backups(), std::vector<std::string>{});
  EXPECT_EQ(read_file("/etc/fstab"), big);
}

TEST(FstabBackup, AReadOnlyEtcGivesFalse) {
  KELVARI_REQUIRE_ROOT();
  PrivateFstab fstab(content);
  ASSERT_EQ(mount("/etc", "/etc", nullptr, MS_BIND, nullptr), 0);
  ASSERT_EQ(mount(nullptr, "/etc", nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0);
  EXPECT_FALSE(make_fstab_backup().ok);
  umount2("/etc", MNT_DETACH);
  EXPECT_EQ(backups(), std::vector<std::string>{});
}

}  // namespace
}  // namespace kelvari::test
