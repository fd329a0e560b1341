// Mount options on loop devices of the test's own, with its own /etc/fstab in its private
// namespace: a FAT32, exFAT or NTFS drive mounted for an owner is that user's to write and no one
// else's, an ext4 or Btrfs one gives the user its top folder, read-only and noauto do what they
// say, Btrfs compresses and mounts a subvolume, and an existing line's options change in place:
// every other byte of the file kept, a mounted filesystem remounted, what mount refuses leaving
// the old line. Test users are fixed uids that setpriv takes without an account.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/fstab.hpp"
#include "core/mounts.hpp"
#include "core/process.hpp"
#include "mount/edit_entry.hpp"
#include "mount/mount_options.hpp"
#include "support/environment.hpp"
#include "support/fstab_fixtures.hpp"
#include "support/loop_device.hpp"
#include "support/private_fstab.hpp"
#include "support/shell_command.hpp"
#include "support/system_log.hpp"

namespace kelvari::test {
namespace {

// The two differ in gid as well as uid, so what the stranger may do is decided by the permission
// bits for others, never by a group shared with the owner.
const Account owner{4711, 4711, ""};
const Account stranger{4712, 4712, ""};

// Whether the user can create a file at path (setpriv needs no account for the uid).
bool can_create(const Account& user, const std::string& path) {
  // Without --clear-groups the touch would keep root's supplementary groups and could get in
  // through one of them. Only status 0 counts as created, so a setpriv that fails also reads as
  // no.
  return sh(Command("setpriv")
                .arg("--reuid=" + std::to_string(user.uid))
                .arg("--regid=" + std::to_string(user.gid))
                .arg("--clear-groups")
                .arg("touch")
                .arg(path)
                .discard_stderr()
                .str()) == 0;
}

// A new directory of the test's that the test users can reach (the scratch directory is root's alone).
std::string reachable_dir(const std::string& prefix) {
  // Mode 0711 lets other uids pass through the scratch directory by name without listing it, and
  // 0755 lets them enter and read the new one. Neither lets them write, so a write that works
  // below a mount point was allowed by the mounted filesystem.
  const std::string dir = make_scratch_dir(prefix);
  ::chmod(scratch_dir().c_str(), 0711);
  ::chmod(dir.c_str(), 0755);
  return dir;
}

// On a mount point this is the owner of the mounted filesystem's root, not of the directory
// beneath it. A failed stat gives uid -1, which equals neither owner.uid nor 0, so a missing file
// fails the comparison.
uid_t owner_of(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_uid : static_cast<uid_t>(-1);
}

// The line of /proc/self/mountinfo for the mount at dir (a path without blanks).
std::string mountinfo_of(const std::string& dir) {
  std::string found;
  for_each_line(mountinfo_path, [&](const std::string& line) {
    // The blanks on both sides make the path match as a whole field: /x/sub is not found in the
    // line of /x/sub2. A later match replaces an earlier one, and without a match the result stays
    // empty.
    if (line.find(" " + dir + " ") != std::string::npos) found = line;
    return true;
  });
  return found;
}

// The field is passed as it stands in fstab, escapes included: the Btrfs test hands over
// subvol=my\040files and expects the subvolume "my files" to be mounted.
RunResult mount_with(const LoopDevice& loop, const std::string& type, const std::string& field, const std::string& dir) {
  require_own_device(loop.path());
  return run_program(mount_with_options_command(loop.path(), type, field, dir));
}

struct OwnedCase {
  const char* fstype;
  const char* tool;  // its mkfs
};
// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of OwnedCase.
// Without it gtest would print the raw bytes of the struct, which are only pointers.
void PrintTo(const OwnedCase& c, std::ostream* out) { *out << c.fstype; }

class OwnedDrive : public testing::TestWithParam<OwnedCase> {};

TEST_P(OwnedDrive, IsTheOwnersToWriteAndNoOneElsesThroughItsFstabLine) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL(GetParam().tool);
  KELVARI_REQUIRE_TOOL("setpriv");
  const std::string fstype = GetParam().fstype;
  const LoopDevice loop(64, fstype, "STICK");
  const std::string type = fstab_type(fstype);
  const MountOptions options = default_options(fstype, owner, false);
  // One field serves both the fstab line and the direct mount below, so the two mounts test the
  // same options.
  const std::string field = options_field(options, type);
  const std::string dir = reachable_dir("owned");
  const std::string line = entry_line(uuid_of(loop.path()), dir, type, field);
  PrivateFstab fstab("# the test's fstab\n" + line);
  // As mount reads the line: every option, in order, as written.
  const auto entries = libmount_entries("/etc/fstab");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].fstype, type);
  // The masks take bits away from 0777: fmask 0133 leaves files at 0644 and dmask 0022 leaves
  // directories at 0755. Uid 4711 can therefore create files, while 4712 can enter and read but
  // not write.
  EXPECT_EQ(entries[0].options, "defaults,noatime,nofail,uid=4711,gid=4711,fmask=0133,dmask=0022");

  const std::set<std::string> kernel = kernel_filesystems();
  // The skips come after the checks of the line, so a kernel without the driver still tests the
  // entry's text. There is no such skip for ntfs, whose mount has to succeed.
  if (type == "vfat" && !kernel.count("vfat")) GTEST_SKIP() << "the kernel has no vfat driver: the line was checked, not the mount";
  if (type == "exfat" && !kernel.count("exfat")) GTEST_SKIP() << "neither the kernel's exfat nor exfat-fuse is here";
  // Mounted as Apply does, then as the next boot does, through the line.
  const RunResult mounted = mount_with(loop, type, field, dir);
  ASSERT_TRUE(mounted.ok()) << mounted.err;
  ASSERT_EQ(sh(Command("umount").arg(dir).str()), 0);
  // Given only a directory, mount takes the device, type and options from /etc/fstab. The umount
  // before it is needed so that this mount, not the first one, is what the checks below look at.
  ASSERT_EQ(sh(Command("mount").arg(dir).str()), 0) << "through the line of /etc/fstab";
  EXPECT_TRUE(can_create(owner, dir + "/mine"));
  EXPECT_EQ(owner_of(dir + "/mine"), owner.uid);
  // The owner's success above shows that setpriv and touch work on this mount, so a failure here
  // comes from the permissions.
  EXPECT_FALSE(can_create(stranger, dir + "/theirs"));
  EXPECT_FALSE(file_exists(dir + "/theirs"));
  ASSERT_EQ(sh(Command("umount").arg(dir).str()), 0);
}

INSTANTIATE_TEST_SUITE_P(ByDriver, OwnedDrive,
                         testing::Values(OwnedCase{"exfat", "mkfs.exfat"}, OwnedCase{"ntfs", "mkfs.ntfs"},
                                         OwnedCase{"vfat", "mkfs.fat"}));

class OwnersTopFolder : public testing::TestWithParam<std::string> {};

TEST_P(OwnersTopFolder, GoesToTheUserWhileTheFilesystemIsEmptyAndStaysOtherwise) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("mkfs." + GetParam());
  KELVARI_REQUIRE_TOOL("setpriv");
  // Two filesystems of one kind that differ only in the file written to the second, so that file
  // alone accounts for the different results.
  const LoopDevice fresh(128, GetParam()), used(128, GetParam());
  const std::string type = fstab_type(GetParam());
  const std::string field = options_field(default_options(type, owner, false), type);
  EXPECT_EQ(field, "defaults,noatime,nofail") << "no uid= for a filesystem with owners of its own";
  const std::string fresh_dir = reachable_dir("fresh"), used_dir = reachable_dir("used");
  ASSERT_TRUE(mount_with(fresh, type, field, fresh_dir).ok());
  ASSERT_TRUE(mount_with(used, type, field, used_dir).ok());
  write_file(used_dir + "/photo.jpg", "x");

  StepLog log;
  // A new ext4 normally has a lost+found in its top folder already, and it still has to count as
  // empty here.
  EXPECT_EQ(give_top_folder(fresh_dir, owner, log), kelvari::TopFolder::given);
  EXPECT_EQ(give_top_folder(used_dir, owner, log), kelvari::TopFolder::not_empty);
  EXPECT_EQ(owner_of(fresh_dir), owner.uid);
  EXPECT_EQ(owner_of(used_dir), 0u);
  EXPECT_TRUE(can_create(owner, fresh_dir + "/mine"));
  EXPECT_FALSE(can_create(owner, used_dir + "/mine"));
  EXPECT_FALSE(can_create(stranger, fresh_dir + "/theirs"));
  // Each call leaves one step in the log, including the one that left the folder alone. Index 0 is
  // the hand-over of the fresh filesystem.
  ASSERT_EQ(log.steps().size(), 2u);
  EXPECT_TRUE(log.steps()[0].ok);
  sh(Command("umount").arg(fresh_dir).str());
  sh(Command("umount").arg(used_dir).str());
}

INSTANTIATE_TEST_SUITE_P(OwnersOnDisk, OwnersTopFolder, testing::Values("ext4", "btrfs"));

TEST(MountOptionsOnDisk, ReadOnlyRefusesWritesAndNoautoIsLeftOutByMountAll) {
  KELVARI_REQUIRE_ROOT();
  const LoopDevice boot(32, "ext4"), later(32, "ext4"), locked(32, "ext4");
  const MountOptions plain = default_options("ext4", std::nullopt, false);
  // Each copy changes a single flag of the plain options, so the three entries differ only in what
  // is being tested.
  MountOptions not_at_boot = plain, read_only = plain;
  not_at_boot.at_boot = false;
  read_only.read_only = true;
  const std::string boot_dir = reachable_dir("boot"), later_dir = reachable_dir("later"),
                    locked_dir = reachable_dir("locked");
  PrivateFstab fstab(entry_line(uuid_of(boot.path()), boot_dir, "ext4", options_field(plain, "ext4")) +
                     entry_line(uuid_of(later.path()), later_dir, "ext4", options_field(not_at_boot, "ext4")) +
                     entry_line(uuid_of(locked.path()), locked_dir, "ext4", options_field(read_only, "ext4")));
  // The test mounts nothing itself: which devices come up, and how, follows from the three lines
  // alone. Leaving out a noauto line is no failure for mount, so the status is still 0.
  EXPECT_EQ(sh("mount -a --fstab /etc/fstab"), 0);
  EXPECT_TRUE(is_mounted(boot.path()));
  EXPECT_FALSE(is_mounted(later.path())) << "noauto";
  ASSERT_TRUE(is_mounted(locked.path()));
  // The options of a mount form a field of their own that begins with ro or rw. The blank before
  // ro ties the match to the start of a field, so text such as errors=remount-ro, does not count.
  EXPECT_NE(mountinfo_of(locked_dir).find(" ro,"), std::string::npos) << mountinfo_of(locked_dir);
  // The touch runs as root, whom permission bits do not stop, so it can only fail because the
  // filesystem is read-only. The same touch on the boot mount is the counterpart that must work.
  EXPECT_NE(sh(Command("touch").arg(locked_dir + "/file").discard_stderr().str()), 0);
  EXPECT_EQ(sh(Command("touch").arg(boot_dir + "/file").str()), 0);
  for (const auto& dir : {boot_dir, locked_dir}) sh(Command("umount").arg(dir).str());
}

TEST(MountOptionsOnDisk, BtrfsCompressesAndMountsTheSubvolumeThatItsListNames) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("btrfs");
  const LoopDevice loop(128, "btrfs");
  const std::string top = make_scratch_dir("top");
  ASSERT_TRUE(mount_with(loop, "btrfs", "defaults", top).ok());
  ASSERT_EQ(sh(Command("btrfs").arg("subvolume").arg("create").arg(top + "/my files").discard_stdout().str()), 0);
  ASSERT_EQ(sh(Command("btrfs").arg("subvolume").arg("create").arg(top + "/my files/inner").discard_stdout().str()), 0);
  // This mount has to be gone before the list is made, or is_mounted below would be true because
  // of it and say nothing about the mount made for the list.
  ASSERT_EQ(sh(Command("umount").arg(top).str()), 0);

  StepLog log;
  const auto subvolumes = list_subvolumes(loop.path(), log);
  ASSERT_TRUE(subvolumes) << log.text();
  EXPECT_EQ(*subvolumes, (std::vector<std::string>{"my files", "my files/inner"}));
  EXPECT_FALSE(is_mounted(loop.path())) << "the list's own mount is gone again";
  ASSERT_EQ(log.steps().size(), 3u);

  MountOptions options = default_options("btrfs", std::nullopt, false);
  options.compress = true;
  options.subvolume = "my files";
  const std::string field = options_field(options, "btrfs");
  // Blanks separate the fields of fstab, so the one in the subvolume's name has to be written as
  // its octal escape \040.
  EXPECT_EQ(field, "defaults,noatime,nofail,compress=zstd,subvol=my\\040files");
  const std::string dir = make_scratch_dir("sub");
  const RunResult mounted = mount_with(loop, "btrfs", field, dir);
  ASSERT_TRUE(mounted.ok()) << mounted.err;
  const std::string info = mountinfo_of(dir);
  EXPECT_NE(info.find("compress=zstd"), std::string::npos) << info;
  // The kernel escapes the blank in the same way and gives the path from the top of the
  // filesystem, hence the slash: "my files" shows as subvol=/my\040files.
  EXPECT_NE(info.find("subvol=/my\\040files"), std::string::npos) << info;
  // inner lies directly in the mount only if "my files" is its root; from the top of the
  // filesystem it would be at "my files/inner".
  EXPECT_TRUE(file_exists(dir + "/inner"));
  sh(Command("umount").arg(dir).str());
}

// An edit of the line of a mounted ext4 between lines that must stay as they are: comments,
// tabs, a line without options and no line feed at the end.
class EditEntry : public testing::Test {
 protected:
  void SetUp() override {
    KELVARI_REQUIRE_ROOT();
    loop = std::make_unique<LoopDevice>(32, "ext4");
    dir = make_scratch_dir("edit");
    // The gaps are uneven on purpose: a tab, three blanks, then two. A line put together afresh
    // with even gaps would not compare equal.
    line = "UUID=" + uuid_of(loop->path()) + "\t" + dir + "   ext4  defaults,noatime,nofail  0  2";
    before = "# /etc/fstab: static file system information.\n"
             "UUID=aaaa-1111\t/\text4\terrors=remount-ro 0 1\n"
             "\n" + line + "\n"
             "tmpfs /tmp tmpfs   # a line of three fields and a comment\n"
             "/dev/sr0  /media/cdrom  udf,iso9660  user,noauto  0  0";
    // The syslog's /dev comes after the loop device, so the device shows in it.
    system_log = std::make_unique<SystemLog>();
    fstab = std::make_unique<PrivateFstab>(before);
  }
  // The options start as those the line already has, so a test names only what it changes, and an
  // empty change stands for an untouched form. The request also carries the exact old line, by
  // which edit_entry recognises it in the file.
  EditRequest request(const std::function<void(MountOptions&)>& change) const {
    MountOptions options = parse_options("defaults,noatime,nofail", "ext4");
    change(options);
    return {loop->path(), "ext4", line, options};
  }
  // Replaces the line in a copy and leaves all other bytes alone, which gives the whole file
  // expected after an edit. SetUp puts line into before, so find succeeds; with npos, replace
  // would throw.
  std::string before_with(const std::string& new_line) const {
    std::string content = before;
    return content.replace(content.find(line), line.size(), new_line);
  }
  // Mounts through the fstab line, so the filesystem starts with exactly the options that the
  // edits then change.
  void mount_it() const {
    require_own_device(loop->path());
    ASSERT_EQ(sh(Command("mount").arg(dir).str()), 0);
  }
  // Members are destroyed in reverse order: the private fstab first, then the syslog, and the loop
  // device last. This mirrors the order in which SetUp makes them.
  std::unique_ptr<LoopDevice> loop;
  std::string dir, line, before;
  std::unique_ptr<SystemLog> system_log;
  std::unique_ptr<PrivateFstab> fstab;
};

TEST_F(EditEntry, ASaveRemountsTheFilesystemAndChangesOnlyThatLinesOptions) {
  mount_it();
  const EditResult saved = edit_entry(request([](MountOptions& o) { o.read_only = true; o.expert = "x-gvfs-show"; }));
  ASSERT_EQ(saved.status, EditStatus::saved) << saved.log.text();
  // Only ,ro,x-gvfs-show is added to the options; the tab and the uneven gaps stay as they were.
  const std::string new_line = "UUID=" + uuid_of(loop->path()) + "\t" + dir + "   ext4  defaults,noatime,nofail,ro,x-gvfs-show  0  2";
  EXPECT_EQ(saved.new_line, new_line);
  EXPECT_EQ(fstab->read(), before_with(new_line));
  EXPECT_TRUE(saved.remounted);
  EXPECT_TRUE(saved.later.empty());
  // noatime belongs to the mount and not to the superblock, so this text can match only in the
  // field of the mount's own options.
  EXPECT_NE(mountinfo_of(dir).find(" ro,noatime"), std::string::npos) << mountinfo_of(dir);
  // The record names the remount with its options, and the rewrite.
  ASSERT_EQ(saved.log.steps().size(), 2u);
  // The remount comes before the rewrite, so a refusal can still leave the file untouched. At that
  // moment fstab holds the old options, and --options-mode=ignore keeps mount from merging them
  // with the new ones.
  EXPECT_EQ(saved.log.steps()[0].command,
            (Argv{"mount", "--options-mode=ignore", "-o", "remount,defaults,noatime,nofail,ro,x-gvfs-show", dir}));
  EXPECT_EQ(saved.log.steps()[0].status, 0);
  EXPECT_TRUE(saved.log.steps()[1].ok);

  // And back: the remount names rw, which it would otherwise keep from before.
  EditRequest back = request([](MountOptions&) {});
  // request() fills in the fixture's first line, which the file no longer holds after the save.
  // Without this the edit would end as line_gone.
  back.line = new_line;
  const EditResult restored = edit_entry(back);
  ASSERT_EQ(restored.status, EditStatus::saved) << restored.log.text();
  EXPECT_EQ(fstab->read(), before);
  EXPECT_NE(mountinfo_of(dir).find(" rw,noatime"), std::string::npos) << mountinfo_of(dir);

  const auto messages = system_log->messages(2);
  ASSERT_EQ(messages.size(), 2u);
  // rfind with position 0 can match only at the start, so this checks that the message begins with
  // the device and its image.
  EXPECT_EQ(messages[0].rfind(loop->path() + " (image " + loop->image(), 0), 0u) << messages[0];
  EXPECT_NE(messages[0].find("options of its /etc/fstab line changed from '" + line + "' to '" + new_line + "': done"),
            std::string::npos)
      << messages[0];
  sh(Command("umount").arg(dir).str());
}

TEST_F(EditEntry, WhatMountOrTheChecksRefuseKeepsEveryByteOfTheFile) {
  // Not mounted: mount tries the options on a directory of its own first.
  const EditResult unknown = edit_entry(request([](MountOptions& o) { o.expert = "no_such_option"; }));
  EXPECT_EQ(unknown.status, EditStatus::mount_refused);
  EXPECT_TRUE(unknown.tried_mount);
  EXPECT_NE(unknown.said.find("no_such_option"), std::string::npos) << unknown.said;
  EXPECT_FALSE(is_mounted(loop->path())) << "nothing stays mounted";
  EXPECT_EQ(fstab->read(), before);

  // Mounted: the remount's refusal keeps the old line, and the filesystem its options.
  mount_it();
  // ro alone would be accepted, but commit wants a number, so the remount fails as a whole. The rw
  // found below shows that the valid half was not applied either.
  const EditResult remount = edit_entry(request([](MountOptions& o) { o.read_only = true; o.expert = "commit=never"; }));
  EXPECT_EQ(remount.status, EditStatus::mount_refused);
  EXPECT_FALSE(remount.said.empty());
  EXPECT_EQ(fstab->read(), before);
  EXPECT_NE(mountinfo_of(dir).find(" rw,noatime"), std::string::npos) << mountinfo_of(dir);

  // The line feed would start a second entry, loop= would name another device, # begins a comment
  // in fstab, and the backslash is the character that its escapes are made of.
  for (const std::string hostile : {"a\nUUID=bbbb /evil ext4 defaults 0 0", "loop=/dev/loop0", "x#y", "back\\040slash"}) {
    const EditResult refused = edit_entry(request([&](MountOptions& o) { o.expert = hostile; }));
    EXPECT_EQ(refused.status, EditStatus::refused) << hostile;
    EXPECT_TRUE(refused.problem) << hostile;
    EXPECT_TRUE(refused.log.empty()) << "refused before anything ran";
  }
  EXPECT_EQ(fstab->read(), before);
  // This has to stay ahead of the next edit, which is saved and so leaves a message of its own.
  EXPECT_TRUE(system_log->messages(0, std::chrono::milliseconds(200)).empty()) << "nothing was changed";

  // A blank inside an option is written escaped; the kernel then judges the option.
  const EditResult blank = edit_entry(request([](MountOptions& o) { o.expert = "x-note=two words"; }));
  ASSERT_EQ(blank.status, EditStatus::saved) << blank.log.text();
  EXPECT_EQ(fstab->read(),
            before_with("UUID=" + uuid_of(loop->path()) + "\t" + dir + "   ext4  defaults,noatime,nofail,x-note=two\\040words  0  2"));
  const auto entries = libmount_entries("/etc/fstab");
  ASSERT_GE(entries.size(), 3u);
  // Comments and empty lines make no entries, so index 0 is the line of / and index 1 the edited
  // one. The \040 in the file reads back as a plain blank.
  EXPECT_EQ(entries[1].options, "defaults,noatime,nofail,x-note=two words");
  sh(Command("umount").arg(dir).str());
}

TEST_F(EditEntry, AnUnchangedFormWritesNothingAndALineChangedMeanwhileIsLeftAlone) {
  const EditResult same = edit_entry(request([](MountOptions&) {}));
  EXPECT_EQ(same.status, EditStatus::unchanged);
  EXPECT_TRUE(same.log.empty());
  // The file still holds the original line, so the line_gone below is due only to the extra blank
  // in the request.
  fstab->write(before + "\n# changed by someone else\n");
  EditRequest stale = request([](MountOptions& o) { o.at_boot = false; });
  // One blank at the end is enough to make it another line, as the comparison is exact. at_boot is
  // changed as well, so the request cannot pass for an unchanged form.
  stale.line = line + " ";
  const EditResult gone = edit_entry(stale);
  EXPECT_EQ(gone.status, EditStatus::line_gone);
  EXPECT_EQ(fstab->read(), before + "\n# changed by someone else\n");
  EXPECT_FALSE(is_mounted(loop->path()));
}

TEST(EditFuseEntry, ChangesTheLineAndSaysThatTheDaemonTakesTheOptionsOnlyAtTheNextMount) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("mkfs.ntfs");
  const LoopDevice loop(64, "ntfs");
  const std::string dir = make_scratch_dir("ntfs");
  // A line as Kelvari wrote them before: type ntfs, which mount hands to a helper here.
  const std::string line = "UUID=" + uuid_of(loop.path()) + "  " + dir + "  ntfs  defaults,noatime,nofail  0  2";
  PrivateFstab fstab(line + "\n");
  require_own_device(loop.path());
  ASSERT_EQ(sh(Command("mount").arg(dir).str()), 0);
  // In mountinfo the filesystem type follows the lone dash, and fuseblk there means that a FUSE
  // daemon serves the device. Which driver mount picks depends on the system, so both outcomes are
  // handled below.
  const bool fuse = mountinfo_of(dir).find(" - fuseblk ") != std::string::npos;
  MountOptions options = parse_options("defaults,noatime,nofail", "ntfs");
  options.read_only = true;
  const EditResult result = edit_entry({loop.path(), "ntfs", line, options});
  ASSERT_EQ(result.status, EditStatus::saved) << result.log.text();
  // The type stays ntfs and the gaps stay as they were: an edit changes the options field and does
  // not bring the rest of an older line up to date.
  EXPECT_EQ(fstab.read(), "UUID=" + uuid_of(loop.path()) + "  " + dir + "  ntfs  defaults,noatime,nofail,ro  0  2\n");
  if (fuse) {
    // later names just the option that differs from the old line, not the whole field. The one
    // step in the log is the rewrite of the file.
    EXPECT_EQ(result.later, std::vector<std::string>{"ro"});
    EXPECT_FALSE(result.remounted);
    EXPECT_EQ(result.log.steps().size(), 1u) << "no remount that the kernel refuses for FUSE";
    EXPECT_EQ(mountinfo_of(dir).find(" ro,"), std::string::npos) << "still as it was mounted";
  } else {
    EXPECT_TRUE(result.remounted);
  }
  sh(Command("umount").arg(dir).str());
}

}  // namespace
}  // namespace kelvari::test
