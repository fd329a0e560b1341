// Appending entries to and removing lines from the test's own /etc/fstab: what libmount reads
// back, which bytes stay, that a failure at any step leaves the old file whole, that a
// symbolic link stays one, that changes made at the same time wait for each other, and that
// what a killed rewrite leaves behind goes at the next start.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "core/fstab.hpp"
#include "core/process.hpp"
#include "support/environment.hpp"
#include "support/fstab_fixtures.hpp"
#include "support/loop_device.hpp"
#include "support/private_fstab.hpp"
#include "support/slow_device.hpp"

namespace kelvari::test {
namespace {

// Lines no removal in these tests may touch, each close to a match: /mnt/data2 begins with
// /mnt/data, /dev/sdb10 begins with /dev/sdb1, and the last comment names both. Matching by prefix
// or substring would drop them.
const std::string neighbours =
    "# /etc/fstab: static file system information.\n"
    "\n"
    "UUID=aaaa-1111  /  ext4  defaults  0  1\n"
    "UUID=cccc-3333  /mnt/data2  ext4  defaults,noatime,nofail  0  2\n"
    "/dev/sdb10  /mnt/ten  ext4  defaults  0  2\n"
    "# /dev/sdb1 was the old stick on /mnt/data\n";

// Carries a UUID that sdb1 below does not have, so a removal finds this line through its mount
// point /mnt/data alone.
std::string entry_of_data() { return fstab_entry("bbbb-2222", "/mnt/data", "ext4"); }

// Just the device path is filled in. The empty names must match nothing, or unrelated lines would
// go too.
const DeviceNames sdb1{"/dev/sdb1", "", "", "", ""};

// Tells a replaced file from one written in place: a rename over the path brings a new inode
// number. Gives 0 when the path cannot be read by stat.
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
  // The separator is expected just where the old text is not empty and lacks its final line feed.
  // For "#" the result is "#", a line feed, then the entry; without the line feed the entry would
  // become part of the comment.
  for (const auto& c : cases) {
    PrivateFstab fstab(c.old);
    ASSERT_TRUE(append_fstab_entry(entry)) << c.old;
    EXPECT_EQ(fstab.read(), std::string(c.old) + c.separator + entry) << c.old;
  }
}

TEST(FstabAppend, CreatesAMissingFstabReadableByEveryone) {
  KELVARI_REQUIRE_ROOT();
  PrivateFstab fstab;
  // The fixture puts a file in place, so it has to go before the append can be made to create one.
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
  // The target with \040 holds those four characters literally. That is also how fstab writes a
  // blank, so unless the backslash is itself escaped the path would read back with a blank in it.
  const std::vector<std::string> targets = {
      "/mnt/my data", "/mnt/tab\there", "/mnt/back\\slash", "/mnt/hash#sign", "/mnt/line\nfeed",
      "/mnt/all of it \t\\#", "/mnt/not\\040a space", "/mnt/Umläute äöü"};
  for (std::size_t i = 0; i < targets.size(); ++i)
    ASSERT_TRUE(append_fstab_entry(fstab_entry("uuid-" + std::to_string(i), targets[i], "ext4")));
  const auto entries = libmount_entries("/etc/fstab");
  // Must stop the test on a mismatch, since the loop below indexes entries by target. An unescaped
  // line feed or hash in a target could change the count.
  ASSERT_EQ(entries.size(), targets.size()) << fstab.read();
  for (std::size_t i = 0; i < targets.size(); ++i) {
    EXPECT_EQ(entries[i].source, "UUID=uuid-" + std::to_string(i));
    EXPECT_EQ(entries[i].target, targets[i]);
    EXPECT_EQ(entries[i].fstype, "ext4");
    EXPECT_EQ(entries[i].options, "defaults,noatime,nofail");
    EXPECT_EQ(entries[i].freq, 0);
    EXPECT_EQ(entries[i].passno, 2);
  }
}

TEST(FstabAppend, AReadOnlyFstabIsReportedAndKeepsItsBytes) {
  KELVARI_REQUIRE_ROOT();
  PrivateFstab fstab(neighbours);
  // Done after the constructor has written the content. Root ignores permission bits, so a chmod
  // would not make the append fail.
  fstab.make_read_only();
  EXPECT_FALSE(append_fstab_entry(entry_of_data()));
  EXPECT_EQ(fstab.read(), neighbours);
}

TEST(FstabAppend, AWriteThatRunsOutOfSpacePartWayIsCutOffAgain) {
  KELVARI_REQUIRE_ROOT();
  PrivateFstab fstab;
  // The last page of the file has room for a few bytes of the entry, and there is no page more.
  const std::string old = "# " + std::string(4096 - 12, '-') + "\n";
  // The old file has 2 + 4084 + 1 = 4087 bytes, which leaves 9 in its 4096-byte page. The entry is
  // longer than that, so its start fits and the rest does not; those first bytes must be gone
  // again afterwards.
  TinyEtc etc(old, 0);
  EXPECT_FALSE(append_fstab_entry(entry_of_data()));
  EXPECT_EQ(read_file("/etc/fstab"), old);
}

TEST(FstabRemoval, DropsOnlyTheDevicesAndMountPointsLinesAndKeepsModeAndOwner) {
  KELVARI_REQUIRE_ROOT();
  PrivateFstab fstab(neighbours + entry_of_data() + "/dev/sdb1  /mnt/stick  vfat  defaults  0  0\n" +
                     "tmpfs  /tmp  tmpfs  defaults  0  0");
  // Mode 0640 and owner 12:34 are unlike what a newly created file would get from root, so a
  // rewrite that forgot to copy them shows up.
  ASSERT_EQ(chmod("/etc/fstab", 0640), 0);
  ASSERT_EQ(chown("/etc/fstab", 12, 34), 0);
  const ino_t before = inode_of("/etc/fstab");

  // The two are the UUID line, found by its mount point, and the /dev/sdb1 line, found by its
  // device although it is mounted at /mnt/stick.
  ASSERT_EQ(remove_fstab_lines(sdb1, "/mnt/data"), 2);
  // The tmpfs line had no final line feed and gains one in the rewrite.
  EXPECT_EQ(fstab.read(), neighbours + "tmpfs  /tmp  tmpfs  defaults  0  0\n");
  struct stat info {};
  ASSERT_EQ(stat("/etc/fstab", &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(info.st_uid, 12u);
  EXPECT_EQ(info.st_gid, 34u);
  EXPECT_NE(info.st_ino, before) << "the new file is renamed over the old one, not written into it";
  // The prefix ends in a dot, so fstab itself is not listed and an empty result means no temporary
  // file stayed.
  EXPECT_EQ(files_starting_with("/etc", "fstab."), std::vector<std::string>{});
}

TEST(FstabRemoval, LeavesTheFileAloneWhenNoLineBelongsToTheDevice) {
  KELVARI_REQUIRE_ROOT();
  // A rewrite would end the last line with a line feed, so unchanged bytes here, together with the
  // same inode, show that none took place.
  const std::string content = neighbours + "tmpfs  /tmp  tmpfs  defaults  0  0";  // no final line feed
  PrivateFstab fstab(content);
  const ino_t before = inode_of("/etc/fstab");
  EXPECT_EQ(remove_fstab_lines(sdb1, "/mnt/data"), 0);
  EXPECT_EQ(fstab.read(), content);
  EXPECT_EQ(inode_of("/etc/fstab"), before);
}

TEST(FstabRemoval, AMissingFstabHasNothingToRemoveAndIsNotCreated) {
  KELVARI_REQUIRE_ROOT();
  PrivateFstab fstab;
  ASSERT_EQ(unlink("/etc/fstab"), 0);
  // A missing file counts as success with 0 lines removed, unlike the nullopt that stands for a
  // failure.
  EXPECT_EQ(remove_fstab_lines(sdb1, "/mnt/data"), 0);
  EXPECT_FALSE(file_exists("/etc/fstab"));
}

// A crash or a full disk at any moment of the rewrite must leave the old file as it was: the
// new content is written to a file of its own, and only a rename puts it in place.
TEST(FstabRemoval, AFailedRenameLeavesTheOldFileWholeAndNoNewFileBehind) {
  KELVARI_REQUIRE_ROOT();
  const std::string content = neighbours + entry_of_data();
  PrivateFstab fstab(content);
  fstab.make_read_only();  // the bind mount on /etc/fstab refuses the rename over it
  EXPECT_EQ(remove_fstab_lines(sdb1, "/mnt/data"), std::nullopt);
  EXPECT_EQ(fstab.read(), content);
  EXPECT_EQ(files_starting_with("/etc", "fstab."), std::vector<std::string>{});
}

TEST(FstabRemoval, RunningOutOfSpaceWhileWritingLeavesTheOldFileWhole) {
  KELVARI_REQUIRE_ROOT();
  PrivateFstab fstab;
  // Two pages of kept lines, one page free: the new file fails after its first page.
  std::string content = entry_of_data();
  // The entry to remove comes first, so there is a reason to rewrite. The loop then stops at the
  // first size of 6000 or more, which is past one page of 4096 and below two.
  for (int i = 0; content.size() < 6000; ++i)
    content += "UUID=keep-" + std::to_string(i) + "  /srv/keep" + std::to_string(i) + "  ext4  defaults  0  2\n";
  TinyEtc etc(content, 1);
  EXPECT_EQ(remove_fstab_lines(sdb1, "/mnt/data"), std::nullopt);
  EXPECT_EQ(read_file("/etc/fstab"), content);
  EXPECT_EQ(files_starting_with("/etc", "fstab."), std::vector<std::string>{});
}

TEST(FstabRemoval, AnFstabThatCannotBeReadIsNotRewritten) {
  KELVARI_REQUIRE_ROOT();
  PrivateFstab fstab;
  // A directory opens like a file but every read of it fails.
  ASSERT_EQ(unlink("/etc/fstab"), 0);
  ASSERT_EQ(mkdir("/etc/fstab", 0755), 0);
  // A failed read must not pass for an empty file: the answer is nullopt, not 0.
  EXPECT_EQ(remove_fstab_lines(sdb1, "/mnt/data"), std::nullopt);
  struct stat info {};
  ASSERT_EQ(stat("/etc/fstab", &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(files_starting_with("/etc", "fstab."), std::vector<std::string>{});
}

// /etc/fstab as a link to a file on another filesystem: a new file made in /etc could not be
// renamed over it at all.
TEST(FstabLink, AppendAndRemovalChangeTheFileTheLinkLeadsToAndTheLinkStays) {
  KELVARI_REQUIRE_ROOT();
  const std::string real_dir = make_scratch_dir("real-etc");
  for (const bool relative : {false, true}) {
    SCOPED_TRACE(relative ? "relative link" : "link to a link");
    PrivateFstab fstab;
    // The two rounds use different names in the same directory, so the second finds the first
    // round's file still there; the count at the end of the loop depends on it.
    const std::string real = real_dir + "/fstab" + (relative ? "-relative" : "");
    write_file(real, neighbours);
    ASSERT_EQ(unlink("/etc/fstab"), 0);
    if (relative) {
      // A relative link is resolved from the directory that holds it, so the path is worked out
      // from /etc and not from the working directory.
      std::filesystem::create_symlink(std::filesystem::relative(real, "/etc"), "/etc/fstab");
    } else {
      // Two links in a row: following just the first would end at another link, and a rename there
      // would replace it instead of the real file.
      std::filesystem::create_symlink(real, "/etc/fstab.link");
      std::filesystem::create_symlink("/etc/fstab.link", "/etc/fstab");
    }
    ASSERT_TRUE(append_fstab_entry(entry_of_data()));
    EXPECT_EQ(read_file(real), neighbours + entry_of_data());
    ASSERT_EQ(remove_fstab_lines(sdb1, "/mnt/data"), 1);
    EXPECT_EQ(read_file(real), neighbours);
    EXPECT_TRUE(std::filesystem::is_symlink("/etc/fstab"));
    EXPECT_EQ(std::filesystem::canonical("/etc/fstab"), real);
    // The longer prefix is needed because fstab.link, made above, also begins with "fstab.".
    EXPECT_EQ(files_starting_with("/etc", "fstab.kelvari"), std::vector<std::string>{});
    EXPECT_EQ(files_starting_with(real_dir, "fstab").size(), relative ? 2u : 1u) << "no new file left beside it";
  }
}

TEST(FstabRemoval, RemovesTheNewFileAKilledRewriteLeftBehind) {
  KELVARI_REQUIRE_ROOT();
  for (const bool something_to_remove : {true, false}) {
    SCOPED_TRACE(something_to_remove ? "a line to remove" : "no line to remove");
    const std::string content = neighbours + (something_to_remove ? entry_of_data() : "");
    PrivateFstab fstab(content);
    // A leftover cut off after 20 bytes. The next file shares its prefix but not the form of its
    // ending, so a cleanup that went by the prefix alone would delete it.
    write_file("/etc/fstab.kelvari-Xq3Zr9", neighbours.substr(0, 20));
    write_file("/etc/fstab.kelvari-notes.txt", "the user's own");
    // The leftover has to go in both rounds, even when no line matches and fstab needs no rewrite.
    EXPECT_EQ(remove_fstab_lines(sdb1, "/mnt/data"), something_to_remove ? 1 : 0);
    EXPECT_EQ(fstab.read(), neighbours);
    EXPECT_EQ(files_starting_with("/etc", "fstab."), std::vector<std::string>{"fstab.kelvari-notes.txt"});
  }
}

// A rewrite killed with SIGKILL between making its new file and renaming it: a child process
// takes the lock and makes the new file as a rewrite does, then waits to be killed. While it
// lives the start-time cleanup leaves the file alone; once it is dead the cleanup removes it,
// and nothing else.
TEST(FstabLeftovers, TheNextStartRemovesTheFileOfARewriteKilledHalfway) {
  KELVARI_REQUIRE_ROOT();
  using namespace std::chrono_literals;
  PrivateFstab fstab(neighbours);
  write_file("/etc/fstab.kelvari-notes.txt", "the user's own");
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t rewrite = fork();
  ASSERT_GE(rewrite, 0);
  if (rewrite == 0) {
    close(report[0]);
    const FstabLock lock;
    std::string name;
    const int fd = lock ? open_fstab_rewrite_file("/etc/fstab", name) : -1;
    if (fd >= 0) {
      const std::string half = neighbours.substr(0, 30);
      if (write(fd, half.data(), half.size()) < 0) _exit(1);
    }
    const std::string said = name + "\n";
    if (write(report[1], said.data(), said.size()) < 0) _exit(1);
    for (;;) pause();
  }
  close(report[1]);
  std::string name;
  char c = 0;
  while (read(report[0], &c, 1) == 1 && c != '\n') name += c;
  close(report[0]);
  ASSERT_EQ(name.rfind("/etc/fstab.kelvari-", 0), 0u) << "the rewrite made no new file: " << name;
  ASSERT_TRUE(file_exists(name));

  EXPECT_EQ(remove_left_fstab_files(), std::nullopt) << "a rewrite under way holds the lock";
  EXPECT_TRUE(file_exists(name)) << "the file of a rewrite under way was removed";

  ASSERT_EQ(kill(rewrite, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(rewrite, &status, 0), rewrite);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_TRUE(file_exists(name)) << "the killed rewrite's file is the leftover to clean up";

  // Other tests beside this one change their own fstab under the same lock for a moment.
  std::optional<int> removed;
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (!(removed = remove_left_fstab_files()) && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(removed, 1);
  EXPECT_FALSE(file_exists(name));
  EXPECT_EQ(fstab.read(), neighbours);
  EXPECT_EQ(files_starting_with("/etc", "fstab."), std::vector<std::string>{"fstab.kelvari-notes.txt"});
}

// One line changed or removed in place: every other byte stays as it was, also odd spacing, a
// comment that looks like the line, and a last line without its line feed.
TEST(FstabLineEdit, ChangesExactlyTheOneLineAndKeepsEveryOtherByte) {
  KELVARI_REQUIRE_ROOT();
  const std::string before = "# UUID=bbbb-2222 /mnt/data ext4 defaults 0 2\n\tUUID=aaaa  /  ext4 defaults 0 1 \n";
  const std::string line = "UUID=bbbb-2222 /mnt/data ext4 defaults 0 2";
  const std::string after = "\n/dev/sdz1 /mnt/z vfat defaults 0 0";  // no final line feed
  const struct {
    const char* name;
    std::string content;
    std::optional<std::string> replacement;
    LineEdit result;
    std::string expected;
  } cases[] = {
      {"replaced", before + line + "\n" + after, line + ",nofail", LineEdit::done, before + line + ",nofail\n" + after},
      {"removed", before + line + "\n" + after, std::nullopt, LineEdit::done, before + after},
      {"last line replaced", before + line, "x y z", LineEdit::done, before + "x y z"},
      {"last line removed", before + line, std::nullopt, LineEdit::done, before},
      {"only the first of two", line + "\n" + line + "\n", "a b", LineEdit::done, "a b\n" + line + "\n"},
      {"not there", before + after, "a b", LineEdit::not_found, before + after},
      {"a second line in the new one", before + line + "\n", std::string("a\nb"), LineEdit::refused, before + line + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateFstab fstab(c.content);
    EXPECT_EQ(replace_fstab_line(line, c.replacement), c.result);
    EXPECT_EQ(fstab.read(), c.expected);
    EXPECT_EQ(files_starting_with("/etc", "fstab.kelvari"), std::vector<std::string>{});
  }
}

TEST(FstabLineEdit, AnFstabThatCannotBeRewrittenStaysAsItWas) {
  KELVARI_REQUIRE_ROOT();
  const std::string content = neighbours + entry_of_data();
  PrivateFstab fstab(content);
  fstab.make_read_only();
  std::string line = entry_of_data();
  line.pop_back();
  EXPECT_EQ(replace_fstab_line(line, std::nullopt), LineEdit::failed);
  EXPECT_EQ(fstab.read(), content);
}

// The system call a process waits in now (its number, from /proc/PID/syscall), or -1.
long waiting_in(pid_t pid) {
  const std::string line = read_file("/proc/" + std::to_string(pid) + "/syscall");
  return line.empty() || line[0] < '0' || line[0] > '9' ? -1 : std::stol(line);
}

// A rewrite killed while it waits for the disk to take its new file: /etc is a filesystem of a
// loop device of the test's own, throttled, and the fstab big enough that the new file's fsync
// lasts a while. Nothing of the rewrite may be left in /etc, and the fstab is the old one.
TEST(FstabLeftovers, ARewriteKilledWhileItWaitsForTheDiskLeavesNothing) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_THROTTLING();
  using namespace std::chrono_literals;
  if (!in_private_mount_namespace()) GTEST_SKIP() << "needs a private mount namespace";
  LoopDevice disk(64, "ext4");
  std::string content = neighbours + entry_of_data();
  for (int i = 0; content.size() < (4u << 20); ++i) content += "# padding line " + std::to_string(i) + "\n";
  disk.mount_at("/etc");
  struct Unmount {
    ~Unmount() { umount2("/etc", MNT_DETACH); }
  } unmount;
  write_file("/etc/fstab", content);
  ASSERT_EQ(run_quietly({"sync"}).status, 0);
  const SlowDevice slow(disk, 1 << 20);

  const pid_t rewrite = fork();
  ASSERT_GE(rewrite, 0);
  if (rewrite == 0) {
    remove_fstab_lines(sdb1, "/mnt/data");
    _exit(0);
  }
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  bool in_fsync = false;
  while (!(in_fsync = waiting_in(rewrite) == SYS_fsync) && std::chrono::steady_clock::now() < give_up) {
    int status = 0;
    if (waitpid(rewrite, &status, WNOHANG) == rewrite) break;
    std::this_thread::sleep_for(1ms);
  }
  kill(rewrite, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(rewrite, &status, 0), rewrite);
  ASSERT_TRUE(in_fsync) << "the rewrite never waited in fsync";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(files_starting_with("/etc", "fstab.kelvari"), std::vector<std::string>{}) << "left in /etc";
  EXPECT_EQ(read_file("/etc/fstab"), content);
}

// Holds the lock that every change of /etc/fstab takes, as another window would.
class OtherWindowsLock {
 public:
  // An flock belongs to the open file description, so this one also blocks a change in another
  // thread of the same process that opens the lock file for itself.
  OtherWindowsLock() : fd_(open(fstab_lock_path, O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ < 0 || flock(fd_, LOCK_EX) != 0) throw std::runtime_error(std::string("cannot take ") + fstab_lock_path);
  }
  ~OtherWindowsLock() { release(); }
  // Closing the sole descriptor gives up the lock. Setting fd_ to -1 makes the destructor's later
  // call do nothing.
  void release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

TEST(FstabLock, EachChangeWaitsWhileAnotherHoldsTheLock) {
  KELVARI_REQUIRE_ROOT();
  using namespace std::chrono_literals;
  // Each change starts from a file that already holds the entry once: the append leaves it there
  // twice, the removal takes it out.
  const struct {
    const char* name;
    std::function<bool()> change;
    std::string after;
  } changes[] = {
      {"append", [] { return append_fstab_entry(entry_of_data()); }, neighbours + entry_of_data() + entry_of_data()},
      {"removal", [] { return remove_fstab_lines(sdb1, "/mnt/data") == 1; }, neighbours},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    PrivateFstab fstab(neighbours + entry_of_data());
    OtherWindowsLock other;
    // Atomic because it is read while the thread runs. The plain ok is read after the join, which
    // makes that safe without an atomic.
    std::atomic<bool> done = false;
    bool ok = false;
    std::thread change([&] {
      ok = c.change();
      done = true;
    });
    // Gives a change that ignores the lock time to finish and be noticed. The checks up to the
    // join are EXPECT, since an ASSERT would return with the thread still joinable and end the
    // program.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(done);
    EXPECT_EQ(fstab.read(), neighbours + entry_of_data());
    other.release();
    change.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(fstab.read(), c.after);
  }
}

// Without the lock a removal that read the file before an append renamed its copy over the
// appended line.
TEST(FstabLock, RewritesAndAppendsAtTheSameTimeLoseNoLine) {
  KELVARI_REQUIRE_ROOT();
  constexpr int rounds = 40;
  const auto old_line = [](int i) {
    return "/dev/kelvari-old-" + std::to_string(i) + "  /srv/old" + std::to_string(i) + "  ext4  defaults  0  2\n";
  };
  const auto new_entry = [](int i) { return fstab_entry("new-" + std::to_string(i), "/srv/new" + std::to_string(i), "ext4"); };
  std::string content = neighbours;
  for (int i = 0; i < rounds; ++i) content += old_line(i);
  PrivateFstab fstab(content);
  // Each counter is written by one thread and read after both joins, so neither needs to be
  // atomic.
  int removed = 0, appended = 0;
  // A failed removal adds 0, so it shows as a total below 40. The mount point is empty, so lines
  // are matched by device alone.
  std::thread remover([&] {
    for (int i = 0; i < rounds; ++i)
      removed += remove_fstab_lines({"/dev/kelvari-old-" + std::to_string(i), "", "", "", ""}, "").value_or(0);
  });
  std::thread appender([&] {
    for (int i = 0; i < rounds; ++i) appended += append_fstab_entry(new_entry(i)) ? 1 : 0;
  });
  remover.join();
  appender.join();
  EXPECT_EQ(removed, rounds);
  EXPECT_EQ(appended, rounds);
  const std::string after = fstab.read();
  // Searching backwards from position 0 can match just there, so this checks that the file still
  // starts with the neighbours.
  EXPECT_EQ(after.rfind(neighbours, 0), 0u);
  for (int i = 0; i < rounds; ++i) {
    EXPECT_EQ(after.find(old_line(i)), std::string::npos) << i;
    EXPECT_NE(after.find(new_entry(i)), std::string::npos) << i;
  }
  // With every new entry found above, an exact size also rules out duplicates and stray bytes: the
  // neighbours plus 40 entries and nothing else.
  EXPECT_EQ(after.size(), neighbours.size() + [&] {
    std::size_t total = 0;
    for (int i = 0; i < rounds; ++i) total += new_entry(i).size();
    return total;
  }());
}

}  // namespace
}  // namespace kelvari::test
