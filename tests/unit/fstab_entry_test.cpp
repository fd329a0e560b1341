// The fstab lines Kelvari writes and the lines it recognises as a device's own when it removes
// them, and the commands of mounting and unmounting, without touching any file or device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "mount/backup.hpp"
#include "mount/fstab.hpp"
#include "mount/mounting.hpp"
#include "mount/unmount.hpp"

namespace kelvari {
namespace {

TEST(FstabEntry, IsUuidTargetTypeAndBootSafeOptionsSeparatedByTwoSpaces) {
  EXPECT_EQ(fstab_entry("0A1B-2C3D", "/mnt/0A1B-2C3", "vfat"),
            "UUID=0A1B-2C3D  /mnt/0A1B-2C3  vfat  defaults,noatime,nofail  0  2\n");
  EXPECT_EQ(fstab_entry("3f1c0c2e-aaaa-4bbb-8ccc-0123456789ab", "/mnt/my data", "ext4"),
            "UUID=3f1c0c2e-aaaa-4bbb-8ccc-0123456789ab  /mnt/my\\040data  ext4  defaults,noatime,nofail  0  2\n");
  EXPECT_EQ(fstab_entry("ABCD", "/srv/Ümläut", "btrfs"), "UUID=ABCD  /srv/Ümläut  btrfs  defaults,noatime,nofail  0  2\n");
}

TEST(FstabEntry, EscapesEveryByteThatWouldSplitOrChangeTheField) {
  const struct {
    const char* path;
    const char* field;
  } cases[] = {
      {"/mnt/plain", "/mnt/plain"},
      {"/mnt/a b", "/mnt/a\\040b"},
      {"/mnt/two  spaces ", "/mnt/two\\040\\040spaces\\040"},
      {"/mnt/tab\there", "/mnt/tab\\011here"},
      {"/mnt/line\nfeed", "/mnt/line\\012feed"},
      {"/mnt/back\\slash", "/mnt/back\\134slash"},
      // Text that looks like an escape must stay text: its backslash is escaped, so the field
      // decodes to the four characters and not to a space.
      {"/mnt/not\\040a space", "/mnt/not\\134040a\\040space"},
      {"/mnt/hash#sign", "/mnt/hash#sign"},
      {"/mnt/quote'\"$(x)", "/mnt/quote'\"$(x)"},
      {"/mnt/Umläute äöü", "/mnt/Umläute\\040äöü"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_fstab_field(c.path), c.field) << c.path;
}

TEST(FstabLines, ALineBelongsToTheDeviceOnlyByItsFirstFieldOrToTheMountPointByItsSecond) {
  const std::string device = "/dev/sdb1";
  const std::string mount_point = "/mnt/data";
  const struct {
    const char* line;
    bool of_device;
  } cases[] = {
      {"/dev/sdb1  /mnt/elsewhere  ext4  defaults  0  2", true},
      {"UUID=1234  /mnt/data  ext4  defaults,noatime,nofail  0  2", true},
      {"UUID=1234\t/mnt/data\text4\tdefaults\t0\t2", true},
      {"   /dev/sdb1 /mnt/x ext4 defaults 0 2", true},
      {"/dev/sdb1", true},
      {"/dev/sdb10  /mnt/other  ext4  defaults  0  2", false},
      {"UUID=5678  /mnt/data2  ext4  defaults  0  2", false},
      {"UUID=5678  /mnt/data/inner  ext4  defaults  0  2", false},
      {"LABEL=/dev/sdb1  /srv  ext4  defaults  0  2", false},
      {"/dev/sda2  /  ext4  defaults  0  1  # was /dev/sdb1 on /mnt/data", false},
      {"# /dev/sdb1  /mnt/data  ext4  defaults  0  2", false},
      {"#/dev/sdb1  /mnt/data  ext4  defaults  0  2", false},
      {"  # /mnt/data", false},
      {"", false},
      {" \t ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_line_of(c.line, device, mount_point), c.of_device) << c.line;
}

TEST(FstabLines, AMountPointWithASpaceMatchesTheEntryKelvariWroteForIt) {
  // /proc/mounts and the entry write the space the same way.
  const std::string entry = fstab_entry("1234", "/mnt/my data", "ext4");
  EXPECT_TRUE(is_line_of(entry.substr(0, entry.size() - 1), "/dev/sdc1", "/mnt/my\\040data"));
  EXPECT_FALSE(is_line_of(entry.substr(0, entry.size() - 1), "/dev/sdc1", "/mnt/my"));
}

TEST(FstabLines, FieldsAreComparedByThePathTheyNameNotByHowTheyAreEscaped) {
  const struct {
    const char* line;
    const char* mount_point;
    bool of_mount_point;
  } cases[] = {
      {"UUID=1  /mnt/a#b  ext4  defaults  0  2", "/mnt/a\\043b", true},     // a kernel that escapes '#'
      {"UUID=1  /mnt/a\\043b  ext4  defaults  0  2", "/mnt/a#b", true},
      {"UUID=1  /mnt/back\\134slash  ext4  defaults  0  2", "/mnt/back\\134slash", true},
      {"UUID=1  /mnt/back\\slash  ext4  defaults  0  2", "/mnt/back\\134slash", true},  // read literally
      {"UUID=1  /mnt/a\\040b  ext4  defaults  0  2", "/mnt/a\\134040b", false},       // a real backslash
      {"UUID=1  /mnt/a\\0b  ext4  defaults  0  2", "/mnt/a\\0b", true},             // no escape: too short
      {"UUID=1  /mnt/a\\040b  ext4  defaults  0  2", "/mnt/a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_line_of(c.line, "/dev/sdb1", c.mount_point), c.of_mount_point) << c.line;
}

TEST(FstabLines, AnEmptyMountPointDropsOnlyTheDevicesOwnLines) {
  EXPECT_FALSE(is_line_of("UUID=1234  /mnt/data  ext4  defaults  0  2", "/dev/sdb1", ""));
  EXPECT_FALSE(is_line_of("/dev/sda1", "/dev/sdb1", ""));
  EXPECT_TRUE(is_line_of("/dev/sdb1  /mnt/data  ext4  defaults  0  2", "/dev/sdb1", ""));
}

TEST(FstabLines, RemovalKeepsEveryOtherLineByteForByteAndEndsEachInALineFeed) {
  const std::string content =
      "# /etc/fstab: static file system information.\n"
      "\n"
      "UUID=aaaa  /  ext4  defaults  0  1\n"
      "UUID=bbbb  /mnt/data  ext4  defaults,noatime,nofail  0  2\n"
      "  # /dev/sdb1  /mnt/data  old entry\n"
      "UUID=cccc  /mnt/data2  ext4  defaults,noatime,nofail  0  2\n"
      "/dev/sdb1  /mnt/stick  vfat  defaults  0  0\n"
      "/dev/sdb10\t/mnt/ten\text4\tdefaults\t0\t2\n"
      "\t\n"
      "tmpfs  /tmp  tmpfs  defaults  0  0";  // no final line feed
  const KeptLines kept = without_lines_of(content, "/dev/sdb1", "/mnt/data");
  EXPECT_EQ(kept.dropped, 2);
  EXPECT_EQ(kept.content,
            "# /etc/fstab: static file system information.\n"
            "\n"
            "UUID=aaaa  /  ext4  defaults  0  1\n"
            "  # /dev/sdb1  /mnt/data  old entry\n"
            "UUID=cccc  /mnt/data2  ext4  defaults,noatime,nofail  0  2\n"
            "/dev/sdb10\t/mnt/ten\text4\tdefaults\t0\t2\n"
            "\t\n"
            "tmpfs  /tmp  tmpfs  defaults  0  0\n");
}

TEST(FstabLines, RemovalOfNothingCountsNoDroppedLine) {
  EXPECT_EQ(without_lines_of("", "/dev/sdb1", "/mnt/data").dropped, 0);
  EXPECT_EQ(without_lines_of("", "/dev/sdb1", "/mnt/data").content, "");
  EXPECT_EQ(without_lines_of("UUID=x  /mnt/d  ext4  defaults  0  2", "/dev/sdb1", "/mnt/data").dropped, 0);
  EXPECT_EQ(without_lines_of("/dev/sdb1 /mnt/data\n", "/dev/sdb1", "/mnt/data").content, "");
}

TEST(MountCommands, PassTheDeviceAndAHostileTargetAsOneLiteralWordEach) {
  const std::string target = "/mnt/a b;$(reboot)`id`'\"\n#";
  EXPECT_EQ(mkdir_command(target).str(), "mkdir -p '/mnt/a b;$(reboot)`id`'\\''\"\n#'");
  EXPECT_EQ(mount_command("/dev/sdb1", target).str(), "mount /dev/sdb1 '/mnt/a b;$(reboot)`id`'\\''\"\n#'");
  EXPECT_EQ(mount_command("/dev/sdb1", "/mnt/0A1B-2C3").str(), "mount /dev/sdb1 /mnt/0A1B-2C3");
  EXPECT_EQ(umount_command("/dev/sdb1", false).str(), "umount /dev/sdb1 2>&1");
  EXPECT_EQ(umount_command("/dev/sdb1", true).str(), "umount -f /dev/sdb1 2>&1");
  EXPECT_EQ(umount_command("/dev/disk/by-label/my disk", false).str(), "umount '/dev/disk/by-label/my disk' 2>&1");
}

TEST(BackupName, IsTheFstabPathWithTheTimestamp) {
  EXPECT_EQ(backup_path("20240229_235959"), "/etc/fstab.backup.20240229_235959");
}

TEST(BackupName, TimestampIsTheLocalWallClockNotUtc) {
  // A zone fourteen hours east of UTC: every hour digit differs from UTC's.
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  setenv("TZ", "KLV-14", 1);
  tzset();
  const std::time_t before = std::time(nullptr);
  const std::string stamp = get_timestamp();
  const std::time_t after = std::time(nullptr);
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();

  ASSERT_EQ(stamp.size(), 15u);
  EXPECT_EQ(stamp[8], '_');
  bool matched = false;
  for (std::time_t t = before; t <= after; ++t) {
    const std::time_t shifted = t + 14 * 3600;
    std::tm wall{};
    gmtime_r(&shifted, &wall);
    char expected[32];
    std::strftime(expected, sizeof expected, "%Y%m%d_%H%M%S", &wall);
    matched = matched || stamp == expected;
  }
  EXPECT_TRUE(matched) << stamp;
}

}  // namespace
}  // namespace kelvari
