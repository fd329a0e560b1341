// The fstab lines Kelvari writes and the lines it recognises as a device's own when it removes
// them or marks its row, and the commands of mounting and unmounting, without touching any
// device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "mount/backup.hpp"
#include "core/fstab.hpp"
#include "mount/mounting.hpp"
#include "mount/unmount.hpp"
#include "support/environment.hpp"

namespace kelvari {
namespace {

// The expected lines are compared whole, so two spaces between fields, the option list, the
// closing "0  2" and the line feed are all part of what fstab_entry has to keep.
TEST(FstabEntry, IsUuidTargetTypeAndBootSafeOptionsSeparatedByTwoSpaces) {
  EXPECT_EQ(fstab_entry("0A1B-2C3D", "/mnt/0A1B-2C3", "vfat"),
            "UUID=0A1B-2C3D  /mnt/0A1B-2C3  vfat  defaults,noatime,nofail  0  2\n");
  // The space in the target has to become \040, or a reader that splits at blanks would take
  // "data" for the filesystem type. The doubled backslash in the literal is one backslash in the
  // file.
  EXPECT_EQ(fstab_entry("3f1c0c2e-aaaa-4bbb-8ccc-0123456789ab", "/mnt/my data", "ext4"),
            "UUID=3f1c0c2e-aaaa-4bbb-8ccc-0123456789ab  /mnt/my\\040data  ext4  defaults,noatime,nofail  0  2\n");
  // Bytes outside ASCII go into the field as they are; they do not split it, so they need no
  // escape.
  EXPECT_EQ(fstab_entry("ABCD", "/srv/Ümläut", "btrfs"), "UUID=ABCD  /srv/Ümläut  btrfs  defaults,noatime,nofail  0  2\n");
}

// An escape is a backslash and the byte's value in three octal digits: space is 32 and gives \040,
// tab 9 gives \011, line feed 10 gives \012, backslash 92 gives \134. Quotes, "$" and "#" inside a
// path stay as they are.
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

// A partition as a fresh probe names it.
DeviceNames sdb1() {
  DeviceNames names;
  names.node = "/dev/sdb1";
  names.uuid = "3f1c0c2e-aaaa-4bbb-8ccc-0123456789ab";
  // The space makes this label differ from both of its written forms, \040 in a tag and \x20 in a
  // by-label link, so a match needs the right decoding for each.
  names.label = "my disk";
  names.partuuid = "8d0c4e12-01";
  names.partlabel = "Fotos März";
  return names;
}

TEST(FstabLines, AFirstFieldNamesTheDeviceInEveryFormMountReadsAndNoLookAlike) {
  // The source is the raw first field, still escaped and perhaps quoted. The false rows differ by
  // little, such as one more digit, a shortened value or another tag, so a prefix or substring
  // comparison would fail here.
  const struct {
    const char* source;
    bool names;
  } cases[] = {
      {"/dev/sdb1", true},
      {"UUID=3f1c0c2e-aaaa-4bbb-8ccc-0123456789ab", true},
      {"UUID=\"3f1c0c2e-aaaa-4bbb-8ccc-0123456789ab\"", true},
      {"UUID='3f1c0c2e-aaaa-4bbb-8ccc-0123456789ab'", true},
      {"LABEL=my\\040disk", true},
      {"LABEL=\"my\\040disk\"", true},
      {"PARTUUID=8d0c4e12-01", true},
      {"PARTLABEL=Fotos\\040März", true},
      // Without udev these links do not exist here; at boot udev makes them for the device.
      {"/dev/disk/by-uuid/3f1c0c2e-aaaa-4bbb-8ccc-0123456789ab", true},
      {"/dev/disk/by-label/my\\x20disk", true},
      {"/dev/disk/by-partuuid/8d0c4e12-01", true},
      {"/dev/disk/by-partlabel/Fotos\\x20März", true},
      {"/dev/sdb10", false},
      {"/dev/sdb", false},
      {"UUID=3f1c0c2e-aaaa-4bbb-8ccc-0123456789ac", false},
      {"UUID=3F1C0C2E-AAAA-4BBB-8CCC-0123456789AB", false},  // mount compares exactly too
      {"UUID=3f1c0c2e", false},
      {"LABEL=my", false},
      {"LABEL=my\\040disk2", false},
      {"LABEL=3f1c0c2e-aaaa-4bbb-8ccc-0123456789ab", false},  // the value under another tag
      {"PARTUUID=8d0c4e12-02", false},
      {"PARTLABEL=Fotos", false},
      {"LABEL=/dev/sdb1", false},
      {"TYPE=/dev/sdb1", false},
      {"UUID=", false},
      {"/dev/disk/by-uuid/3f1c0c2e", false},
      {"/dev/disk/by-id/ata-DISK", false},
      {"sdb1", false},
      {"tmpfs", false},
  };
  for (const auto& c : cases) EXPECT_EQ(names_device(c.source, sdb1()), c.names) << c.source;
}

// With only the node set, "UUID=" and an empty uuid would compare equal. Without a check for empty
// values, a device that has no label would claim a line that reads "LABEL=", and removal would
// drop it.
TEST(FstabLines, AnEmptyTagOfTheDeviceNamesNothing) {
  DeviceNames bare;
  bare.node = "/dev/sdb1";
  for (const char* source : {"UUID=", "LABEL=", "PARTUUID=", "PARTLABEL=", "LABEL=\"\"", "/dev/disk/by-uuid/"})
    EXPECT_FALSE(names_device(source, bare)) << source;
}

TEST(FstabLines, APathWhoseLinksLeadToTheNodeNamesIt) {
  const std::string dir = test::make_scratch_dir("links");
  DeviceNames device;
  // An ordinary file can stand for the device node, since only the path and the links that lead to
  // it are compared.
  device.node = dir + "/node";
  test::write_file(device.node, "");
  test::write_file(dir + "/other", "");
  // The space in the link's name means that the escaped field has to be decoded before the link
  // can be followed.
  std::filesystem::create_symlink(device.node, dir + "/by-id link");
  std::filesystem::create_symlink(dir + "/by-id link", dir + "/link to link");
  // This target is relative, so it resolves against the directory of the link and ends at the
  // other file.
  std::filesystem::create_symlink("other", dir + "/elsewhere");
  // The target of this link is never created, so following it leads to no node and must give a
  // plain false.
  std::filesystem::create_symlink(dir + "/gone", dir + "/dangling");
  EXPECT_TRUE(names_device(escape_fstab_field(dir + "/by-id link"), device));
  EXPECT_TRUE(names_device(escape_fstab_field(dir + "/link to link"), device));
  // No link is involved here: a doubled slash still spells the same path.
  EXPECT_TRUE(names_device(escape_fstab_field(dir + "//node"), device));
  EXPECT_FALSE(names_device(escape_fstab_field(dir + "/elsewhere"), device));
  EXPECT_FALSE(names_device(escape_fstab_field(dir + "/dangling"), device));
  EXPECT_FALSE(names_device(escape_fstab_field(dir + "/other"), device));
}

TEST(FstabLines, ALineBelongsToTheDeviceByItsFirstFieldOrToTheMountPointByItsSecond) {
  // The mount point is passed decoded, while the rows spell it as \040. For "//mnt/r\040s//" the
  // field decodes to "//mnt/r s//", and with repeated and trailing slashes ignored it equals
  // "/mnt/r s". The field with \134040 decodes once to a backslash followed by "040s" and must not
  // be decoded again into a space.
  const std::string mount_point = "/mnt/r s";
  const struct {
    const char* line;
    bool of_device;
  } cases[] = {
      {"/dev/sdb1  /mnt/elsewhere  ext4  defaults  0  2", true},
      {"LABEL=my\\040disk  /mnt/elsewhere  ext4  defaults  0  2", true},
      {"UUID=1234  /mnt/r\\040s  ext4  defaults,noatime,nofail  0  2", true},
      {"UUID=1234\t/mnt/r\\040s\text4\tdefaults\t0\t2", true},
      {"UUID=1234  /mnt/r\\040s/  ext4  defaults  0  2", true},
      {"UUID=1234  /mnt//r\\040s  ext4  defaults  0  2", true},
      {"UUID=1234  //mnt/r\\040s//  ext4  defaults  0  2", true},
      {"   /dev/sdb1 /mnt/x ext4 defaults 0 2", true},
      {"/dev/sdb1", true},
      {"/dev/sdb10  /mnt/other  ext4  defaults  0  2", false},
      {"UUID=5678  /mnt/r\\040s2  ext4  defaults  0  2", false},
      {"UUID=5678  /mnt/r\\040s/sub  ext4  defaults  0  2", false},
      {"UUID=5678  /mnt/r  ext4  defaults  0  2", false},
      {"UUID=5678  /mnt/r\\134040s  ext4  defaults  0  2", false},  // a real backslash
      {"UUID=5678  /mnt/./r\\040s  ext4  defaults  0  2", false},   // mount does not read "." away either
      {"/dev/sda2  /  ext4  defaults  0  1  # was /dev/sdb1 on /mnt/r s", false},
      {"# /dev/sdb1  /mnt/r\\040s  ext4  defaults  0  2", false},
      {"#UUID=3f1c0c2e-aaaa-4bbb-8ccc-0123456789ab  /data  ext4  defaults  0  2", false},
      {"  # /mnt/r\\040s", false},
      {"", false},
      {" \t ", false},
  };
  // The device is the same in each row, so a true result comes from either field alone:
  // "/dev/sdb1" with no second field is enough, and so is the mount point behind a foreign UUID.
  for (const auto& c : cases) EXPECT_EQ(is_line_of(c.line, sdb1(), mount_point), c.of_device) << c.line;
}

TEST(FstabLines, AMountPointMatchesTheEntryKelvariWroteForItWhateverItHolds) {
  for (const std::string target : {"/mnt/my data", "/mnt/tab\there", "/mnt/a#b", "/mnt/back\\slash", "/mnt/not\\040a space"}) {
    // The UUID 1234 is not the one sdb1() holds, so only the second field can make this line
    // match.
    const std::string entry = fstab_entry("1234", target, "ext4");
    // fstab_entry ends in a line feed, but is_line_of is given single lines without one, so the
    // last character is cut off.
    const std::string line = entry.substr(0, entry.size() - 1);
    EXPECT_TRUE(is_line_of(line, sdb1(), target)) << target;
    EXPECT_FALSE(is_line_of(line, sdb1(), target + "x")) << target;
  }
  // The kernel may spell a byte as an escape that fstab spells as itself.
  EXPECT_TRUE(is_line_of("UUID=1  /mnt/a\\043b  ext4  defaults  0  2", sdb1(), "/mnt/a#b"));
}

// An empty mount point means that there is none to compare. It must not match a line such as
// "/dev/sda1", whose second field is absent, or removal would take lines of other devices.
TEST(FstabLines, AnEmptyMountPointDropsOnlyTheDevicesOwnLines) {
  EXPECT_FALSE(is_line_of("UUID=1234  /mnt/data  ext4  defaults  0  2", sdb1(), ""));
  EXPECT_FALSE(is_line_of("/dev/sda1", sdb1(), ""));
  EXPECT_TRUE(is_line_of("/dev/sdb1  /mnt/data  ext4  defaults  0  2", sdb1(), ""));
}

// lists_device takes the whole text and no mount point. The UUID counts only as the first field:
// in a comment, after the sixth field or inside a target path it does not list the device.
TEST(FstabLines, TheDeviceIsListedOnlyByALineThatIsNoComment) {
  const std::string uuid = sdb1().uuid;
  EXPECT_FALSE(lists_device("# UUID=" + uuid + "  /data  ext4  defaults  0  2\n", sdb1()));
  EXPECT_FALSE(lists_device("/dev/sda2  /  ext4  defaults  0  1  # UUID=" + uuid + "\n", sdb1()));
  EXPECT_FALSE(lists_device("UUID=aaaa  /mnt/" + uuid + "  ext4  defaults  0  2\n", sdb1()));
  EXPECT_FALSE(lists_device("", sdb1()));
  // The matching line is the last one and has no line feed, so the search must not depend on one.
  EXPECT_TRUE(lists_device("# old\nUUID=" + uuid + "  /data  ext4  defaults  0  2", sdb1()));
  EXPECT_TRUE(lists_device("tmpfs /tmp tmpfs defaults 0 0\n  PARTLABEL=Fotos\\040März /x vfat defaults 0 0\n", sdb1()));
  EXPECT_TRUE(lists_device("/dev/sdb1 none swap sw 0 0\n", sdb1()));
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
      "LABEL=my\\040disk  /mnt/stick  vfat  defaults  0  0\n"
      "/dev/sdb10\t/mnt/ten\text4\tdefaults\t0\t2\n"
      "\t\n"
      "tmpfs  /tmp  tmpfs  defaults  0  0";  // no final line feed
  // Three lines go: the bbbb line by its mount point, the /dev/sdb1 and LABEL lines by their first
  // field although they mount at /mnt/stick. The near misses /mnt/data2 and /dev/sdb10 stay, as do
  // the comment and the blank lines.
  const KeptLines kept = without_lines_of(content, sdb1(), "/mnt/data");
  EXPECT_EQ(kept.dropped, 3);
  // Dropped lines come back in file order, still escaped and without their line feed.
  EXPECT_EQ(kept.dropped_lines, (std::vector<std::string>{"UUID=bbbb  /mnt/data  ext4  defaults,noatime,nofail  0  2",
                                                          "/dev/sdb1  /mnt/stick  vfat  defaults  0  0",
                                                          "LABEL=my\\040disk  /mnt/stick  vfat  defaults  0  0"}));
  // The kept text differs from the input in one more place: the tmpfs line, which had no line
  // feed, now ends in one, so that a line appended later starts on its own.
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
  EXPECT_EQ(without_lines_of("", sdb1(), "/mnt/data").dropped, 0);
  // Empty input has no line to end, so no line feed is added to it.
  EXPECT_EQ(without_lines_of("", sdb1(), "/mnt/data").content, "");
  EXPECT_EQ(without_lines_of("UUID=x  /mnt/d  ext4  defaults  0  2", sdb1(), "/mnt/data").dropped, 0);
  // This line matches by both fields, and once it is gone nothing remains, not even a blank line.
  EXPECT_EQ(without_lines_of("/dev/sdb1 /mnt/data\n", sdb1(), "/mnt/data").content, "");
}

// The round trip depends on the backslash being escaped too: "not\040a" is written as
// "not\134040a", and a single decoding pass turns \134 back into a backslash and leaves "040a"
// alone.
TEST(FstabCodec, DecodingGivesBackWhatEscapingWasGiven) {
  for (const std::string path : {"/mnt/plain", "/mnt/a b", "/mnt/tab\there", "/mnt/line\nfeed", "/mnt/back\\slash",
                                 "/mnt/not\\040a space", "/mnt/Umläute äöü", "/mnt/#x", ""})
    EXPECT_EQ(unescape_fstab_field(escape_fstab_field(path)), path) << path;
  // What /proc/mounts and hand-written lines hold: an escape is three octal digits, and a
  // backslash that starts none stays as it is.
  EXPECT_EQ(unescape_fstab_field("/mnt/my\\040data"), "/mnt/my data");
  // escape_fstab_field leaves "#" as it is, but the decoder still has to accept \043, so it cannot
  // be limited to the escapes that Kelvari writes.
  EXPECT_EQ(unescape_fstab_field("/mnt/a\\043b"), "/mnt/a#b");
  EXPECT_EQ(unescape_fstab_field("/mnt/a\\0b"), "/mnt/a\\0b");
  // 8 and 9 are not octal digits, so this backslash starts no escape.
  EXPECT_EQ(unescape_fstab_field("/mnt/a\\89x"), "/mnt/a\\89x");
  // A backslash at the very end has no digits after it; the decoder must not read past the end of
  // the field to look for them.
  EXPECT_EQ(unescape_fstab_field("/mnt/end\\"), "/mnt/end\\");
}

TEST(MountCommands, PassTheDeviceAndAHostileTargetAsOneLiteralWordEach) {
  // Blanks, quotes, a line feed and shell syntax must reach mount unchanged as one element of the
  // argument list. Unlike the fstab field, this target is not escaped.
  const std::string target = "/mnt/a b;$(reboot)`id`'\"\n#";
  EXPECT_EQ(mount_command("/dev/sdb1", "ext4", target),
            (Argv{"mount", "-t", "ext4", "-o", "defaults,noatime,nofail", "/dev/sdb1", target}));
  EXPECT_EQ(umount_command("/dev/sdb1", false), (Argv{"umount", "/dev/sdb1"}));
  EXPECT_EQ(umount_command("/dev/sdb1", true), (Argv{"umount", "-f", "/dev/sdb1"}));
  EXPECT_EQ(umount_command("/dev/disk/by-label/my disk", false), (Argv{"umount", "/dev/disk/by-label/my disk"}));
}

TEST(BackupName, IsTheFstabPathWithTheTimestamp) {
  EXPECT_EQ(backup_path("20240229_235959"), "/etc/fstab.backup.20240229_235959");
}

TEST(BackupName, TimestampIsTheLocalWallClockNotUtc) {
  // A zone fourteen hours east of UTC: every hour digit differs from UTC's.
  const char* old = std::getenv("TZ");
  // The value is copied because the pointer from getenv may no longer be valid once setenv changes
  // TZ.
  const std::string saved = old ? old : "";
  // POSIX writes the offset as what is added to local time to reach UTC, so -14 means fourteen
  // hours ahead of it.
  setenv("TZ", "KLV-14", 1);
  tzset();
  // The clock may tick while the stamp is made, so the times before and after bracket it, and a
  // match with any second between them counts.
  const std::time_t before = std::time(nullptr);
  const std::string stamp = get_timestamp();
  const std::time_t after = std::time(nullptr);
  // TZ is restored before the first assertion, since a failing ASSERT_EQ leaves the test at once
  // and later tests would run in the wrong zone. An unset TZ is unset again, because an empty
  // value is not the same as none.
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();

  // Eight digits of date, the underscore and six digits of time make 15. This is an ASSERT because
  // the next line reads index 8.
  ASSERT_EQ(stamp.size(), 15u);
  EXPECT_EQ(stamp[8], '_');
  bool matched = false;
  for (std::time_t t = before; t <= after; ++t) {
    // The expected text is worked out without the zone setting: shift by 50400 seconds, then
    // format as UTC. At 10:00:00 UTC on 29 February 2024 this gives 20240301_000000, so the date
    // has to follow local time as well.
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
