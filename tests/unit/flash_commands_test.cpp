// The image writer without a display: how lsblk lines become target entries, the exact
// commands of a write for hostile paths, and the order and fallback of the job's commands.
#include <gtest/gtest.h>

#include <map>

#include "flash/flash_job.hpp"
#include "flash/usb_targets.hpp"

namespace kelvari {
namespace {

// Follows an image write from choosing a drive to the last command without touching a device. An
// lsblk line goes through parse_lsblk_line and becomes an entry with a device path and a text, or
// nothing if it is to be left out. The command builders are compared as finished shell text, first
// with plain paths and then with hostile ones. Finally run_flash_job gets a FakeShell in place of
// a real one, so the order of commands, the second dd and the resulting status can be read from
// its records.
TEST(UsbTargets, AsksLsblkForWholeDisksWithoutHeader) {
  EXPECT_EQ(lsblk_command().str(), "lsblk -d -n -o NAME,SIZE,MODEL,TYPE");
}

// The name ends at the first space and the dash goes in right after it; the rest of the line keeps
// its column padding and loses only the newline. So "sda" followed by six spaces becomes "/dev/sda
// -" followed by the same six.
TEST(UsbTargets, LinesBecomeEntriesThatKeepLsblksSpacing) {
  struct Case {
    std::string line, id, text;
  };
  const std::vector<Case> cases = {
      {"sda      59.6G SanDisk Ultra   disk\n", "/dev/sda", "/dev/sda -      59.6G SanDisk Ultra   disk"},
      {"nvme0n1 476.9G Samsung SSD 970 disk\n", "/dev/nvme0n1", "/dev/nvme0n1 - 476.9G Samsung SSD 970 disk"},
      {"mmcblk0  29.7G                 disk", "/dev/mmcblk0", "/dev/mmcblk0 -  29.7G                 disk"},
      // No space at all: the name is the whole line and nothing follows the dash.
      {"sdc\n", "/dev/sdc", "/dev/sdc - "},
  };
  for (const auto& c : cases) {
    // The result is optional, so the assertion has to come before the two reads through it.
    auto target = parse_lsblk_line(c.line);
    ASSERT_TRUE(target) << c.line;
    EXPECT_EQ(target->id, c.id);
    EXPECT_EQ(target->text, c.text);
  }
}

TEST(UsbTargets, SkipsLoopOpticalAndCompressedMemoryDevicesAndNamelessLines) {
  struct Case {
    std::string line;
    bool listed;
  };
  const std::vector<Case> cases = {
      {"loop0     4K                 loop\n", false},
      {"sr0    1024M DVD-RW DRU-190A rom\n", false},
      {"zram0     8G                 disk\n", false},
      // The search covers every column: a USB stick whose model holds "rom" is dropped too.
      {"sdb      14.9G Chromebook Key  disk\n", false},
      // ... but it is case-sensitive.
      {"sdd       7.5G LoopDrive ROM   disk\n", true},
      {"\n", false},
      {"   the tail of an over-long line\n", false},
  };
  // The last two lines start with a newline or a space, which leaves an empty name in front of it,
  // and such a line gives no entry.
  for (const auto& c : cases) EXPECT_EQ(parse_lsblk_line(c.line).has_value(), c.listed) << c.line;
}

// Holds a single quote, double quotes, a variable, backquotes, a semicolon, spaces and a
// backslash, each of which the shell would act on outside single quotes.
const std::string hostile_image = "/srv/iso/it's \"my\" $HOME `id` ;rm -rf x\\.iso";

TEST(FlashCommands, QuoteTheTargetAndKeepThePartitionPatternOutsideTheQuotes) {
  EXPECT_EQ(umount_target_command("/dev/sdb").str(), "umount /dev/sdb* 2>/dev/null");
  EXPECT_EQ(wipefs_target_command("/dev/sdb").str(), "wipefs -a /dev/sdb >/dev/null 2>&1");
  // The star must stay outside the quotes or the shell would look for a node literally named with
  // a star, while the semicolon and $( ) must stay inside or they would run.
  const std::string odd = "/dev/odd name;$(reboot)";
  EXPECT_EQ(umount_target_command(odd).str(), "umount '/dev/odd name;$(reboot)'* 2>/dev/null");
  EXPECT_EQ(wipefs_target_command(odd).str(), "wipefs -a '/dev/odd name;$(reboot)' >/dev/null 2>&1");
}

TEST(FlashCommands, DdGetsEachPathAsOneLiteralOperand) {
  EXPECT_EQ(dd_with_progress_command("/srv/void.iso", "/dev/sdb").str(),
            "dd if=/srv/void.iso of=/dev/sdb bs=4M status=progress conv=fsync 2>&1");
  EXPECT_EQ(dd_plain_command("/srv/void.iso", "/dev/sdb").str(), "dd if=/srv/void.iso of=/dev/sdb bs=4M conv=fsync");
  // The quotes enclose the whole operand, if= included. A single quote cannot be escaped inside
  // single quotes, so it closes them, adds \' and opens them again.
  EXPECT_EQ(dd_with_progress_command(hostile_image, "/dev/sdb").str(),
            "dd 'if=/srv/iso/it'\\''s \"my\" $HOME `id` ;rm -rf x\\.iso' of=/dev/sdb bs=4M status=progress "
            "conv=fsync 2>&1");
  EXPECT_EQ(dd_plain_command(hostile_image, "/dev/sdb").str(),
            "dd 'if=/srv/iso/it'\\''s \"my\" $HOME `id` ;rm -rf x\\.iso' of=/dev/sdb bs=4M conv=fsync");
  EXPECT_EQ(sync_command().str(), "sync");
}

// Runs the job against a table of statuses per program and records what it ran.
struct FakeShell {
  // Statuses still to be handed out for each program, taken from the front. A program with none
  // left succeeds, so dd with {1, 0} fails once and then works.
  std::map<std::string, std::vector<int>> statuses;
  std::vector<std::string> ran;
  int operator()(const Command& command) {
    ran.push_back(command.str());
    // For a command without arguments, such as sync, find gives npos and substr returns the whole
    // text.
    const std::string program = command.str().substr(0, command.str().find(' '));
    auto& queue = statuses[program];
    if (queue.empty()) return 0;
    const int status = queue.front();
    queue.erase(queue.begin());
    return status;
  }
};

TEST(FlashJob, FallsBackToAPlainDdOnlyWhenTheFirstWriteFails) {
  const std::string image = "/srv/a b.iso", target = "/dev/sdb";
  const std::string umount = umount_target_command(target).str(), wipefs = wipefs_target_command(target).str(),
                    first = dd_with_progress_command(image, target).str(),
                    second = dd_plain_command(image, target).str();
  struct Case {
    const char* what;
    std::vector<int> dd_statuses;
    std::vector<int> other_statuses;
    std::vector<std::string> expected;
    bool succeeds;
  };
  const std::vector<Case> cases = {
      {"first write succeeds", {0}, {}, {umount, wipefs, first, "sync"}, true},
      {"progress operand rejected", {1, 0}, {}, {umount, wipefs, first, second, "sync"}, true},
      {"both writes fail", {1, 256}, {}, {umount, wipefs, first, second, "sync"}, false},
      {"first fails, second succeeds despite failing helpers", {256, 0}, {1}, {umount, wipefs, first, second, "sync"}, true},
      {"failing helpers do not matter", {0}, {1}, {umount, wipefs, first, "sync"}, true},
  };
  for (const auto& c : cases) {
    // Answers are used up as the job runs, so each case needs a shell of its own.
    FakeShell shell;
    shell.statuses["dd"] = c.dd_statuses;
    shell.statuses["umount"] = c.other_statuses;
    shell.statuses["wipefs"] = c.other_statuses;
    shell.statuses["sync"] = c.other_statuses;
    // std::ref makes the job call this very object; a copy would collect the commands where the
    // checks below cannot see them.
    const int status = run_flash_job(image, target, std::ref(shell));
    EXPECT_EQ(shell.ran, c.expected) << c.what;
    EXPECT_EQ(status == 0, c.succeeds) << c.what;
    // Once a second dd has run, its status is the job's result: {1, 256} must give 256 and not the
    // 1 of the first attempt.
    if (c.dd_statuses.size() == 2) {
      EXPECT_EQ(status, c.dd_statuses[1]) << c.what;
    }
  }
}

}  // namespace
}  // namespace kelvari
