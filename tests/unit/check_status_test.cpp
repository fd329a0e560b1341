// What each checker's exit status means, by the tool's own description, the command lines and the
// lines a check reports as it goes, and what the rows offer.
#include <gtest/gtest.h>

#include "check/check.hpp"
#include "check/check_texts.hpp"
#include "core/texts.hpp"

namespace kelvari::test {
namespace {

// Checks how the results of the checkers are read and put into words, without running one. Each
// StatusCase names a tool's status scheme, the mode and the raw status, followed by the meanings
// and the four flags that read_exit_status must return for them. The later tests cover the command
// lines, the store of output lines, what a row offers and the texts. The texts follow the global
// is_english, which keeps its value from test to test, so each text test sets it first.
struct StatusCase {
  CheckerStatus kind;
  CheckMode mode;
  int status;
  std::vector<ExitMeaning> meanings;
  bool found, corrected, left, failed;
};

using M = ExitMeaning;
// Short names for the table below. The command test declares a local Argv that is also called
// check and hides this one there.
constexpr auto check = CheckMode::check;
constexpr auto repair = CheckMode::repair;
constexpr auto bits = CheckerStatus::fsck_bits;

// Each row of the table becomes a test of its own through GetParam, so one failing row does not
// keep the others from running.
class ExitStatus : public testing::TestWithParam<StatusCase> {};

// The mode changes what a status means. For the bit flags, 1 in check mode counts as errors left,
// since nothing was written, and in repair mode as errors corrected. For ntfsfix, 1 in check mode
// means that errors were found, but in repair mode that the run itself failed.
TEST_P(ExitStatus, ReadsByTheToolsOwnMeaning) {
  const StatusCase& c = GetParam();
  const ExitReading reading = read_exit_status(c.kind, c.mode, c.status);
  EXPECT_EQ(reading.meanings, c.meanings);
  EXPECT_EQ(reading.found, c.found);
  EXPECT_EQ(reading.corrected, c.corrected);
  EXPECT_EQ(reading.left, c.left);
  EXPECT_EQ(reading.failed, c.failed);
}

// The bit statuses are sums: 5 = 1 + 4 gives corrected and left together, and 12 = 4 + 8 gives
// errors left plus an operational error, so found and failed are both true. fsck.fat's numbers are
// not bits, so its 3 is unknown and not 1 + 2. An unknown status counts as failed in every scheme,
// never as a filesystem without errors.
INSTANTIATE_TEST_SUITE_P(
    Table, ExitStatus,
    testing::Values(
        // e2fsck and fsck.exfat: bit flags, several at once.
        StatusCase{bits, check, 0, {M::no_errors}, false, false, false, false},
        StatusCase{bits, check, 4, {M::errors_left}, true, false, true, false},
        StatusCase{bits, check, 1, {M::errors_corrected}, true, false, true, false},
        StatusCase{bits, repair, 0, {M::no_errors}, false, false, false, false},
        StatusCase{bits, repair, 1, {M::errors_corrected}, true, true, false, false},
        StatusCase{bits, repair, 2, {M::reboot_needed}, true, true, false, false},
        StatusCase{bits, repair, 3, {M::errors_corrected, M::reboot_needed}, true, true, false, false},
        StatusCase{bits, repair, 4, {M::errors_left}, true, false, true, false},
        StatusCase{bits, repair, 5, {M::errors_corrected, M::errors_left}, true, true, true, false},
        StatusCase{bits, check, 8, {M::operational_error}, false, false, false, true},
        StatusCase{bits, repair, 12, {M::errors_left, M::operational_error}, true, false, true, true},
        StatusCase{bits, check, 16, {M::usage_error}, false, false, false, true},
        StatusCase{bits, repair, 32, {M::cancelled}, false, false, false, true},
        StatusCase{bits, check, 128, {M::library_error}, false, false, false, true},
        StatusCase{bits, check, 64, {M::unknown_status}, false, false, false, true},
        // fsck.fat: 0, 1, 2.
        StatusCase{CheckerStatus::fat, check, 0, {M::no_errors}, false, false, false, false},
        StatusCase{CheckerStatus::fat, check, 1, {M::fat_errors}, true, false, true, false},
        StatusCase{CheckerStatus::fat, repair, 1, {M::fat_errors}, true, true, false, false},
        StatusCase{CheckerStatus::fat, check, 2, {M::usage_error}, false, false, false, true},
        StatusCase{CheckerStatus::fat, repair, 3, {M::unknown_status}, false, false, false, true},
        // ntfsfix: 0 done, 1 failed; with -n a failure is what it would have to correct.
        StatusCase{CheckerStatus::ntfsfix, check, 0, {M::ntfsfix_done}, false, false, false, false},
        StatusCase{CheckerStatus::ntfsfix, check, 1, {M::ntfsfix_failed}, true, false, true, false},
        StatusCase{CheckerStatus::ntfsfix, repair, 0, {M::ntfsfix_done}, false, false, false, false},
        StatusCase{CheckerStatus::ntfsfix, repair, 1, {M::ntfsfix_failed}, false, false, false, true},
        // btrfs check: 0 no errors, 1 errors.
        StatusCase{CheckerStatus::btrfs, check, 0, {M::no_errors}, false, false, false, false},
        StatusCase{CheckerStatus::btrfs, check, 1, {M::btrfs_errors}, true, false, true, false},
        StatusCase{CheckerStatus::btrfs, check, 2, {M::unknown_status}, false, false, false, true}));

TEST(CheckCommands, TheDeviceFollowsTheCommandAndAnEmptyCommandRunsNothing) {
  // A shell would read this as two commands. As one element of the Argv, the semicolon and the
  // space are just part of the name.
  const std::string device = "/dev/x; reboot";
  const Argv check = checker_command(checker_for("ext4")->check, device);
  // The program and the device make at least two elements; back() on an empty vector would be
  // undefined, so the test stops here if there are none.
  ASSERT_GE(check.size(), 2u);
  EXPECT_EQ(check.back(), device) << "the device is one argument, the last";
  // A filesystem without a repair must not run its device's name as a program.
  EXPECT_EQ(checker_command(checker_for("btrfs")->repair, device), Argv{});
  EXPECT_EQ(checker_command({}, device), Argv{});
  // ext2 and ext3 are checked by the checker of ext4; what the table does not know has none.
  EXPECT_EQ(checker_for("ext3"), checker_for("ext4"));
  EXPECT_EQ(checker_for("ext2"), checker_for("ext4"));
  // An unknown type gives a null pointer, so a caller has to test the result before it reads check
  // or repair from it.
  EXPECT_EQ(checker_for("swap"), nullptr);
  EXPECT_EQ(checker_for(""), nullptr);
}

// Lines are numbered from 0 in the order they were added. since(n) returns those from number n on,
// and count() is the number added so far, so a reader that stores count() after each read can pass
// it to the next since().
TEST(CheckProgressLines, TheNewestReportHoldsEveryLineNotShownYet) {
  CheckLines lines;
  EXPECT_EQ(lines.since(0), std::vector<std::string>{});
  std::vector<std::string> shown;
  std::size_t seen = 0;
  // A window that sees only some of the reports still gets every line, in order.
  for (int i = 0; i < 1000; ++i) {
    lines.add("line " + std::to_string(i));
    // Reads happen at i = 0, 97, 194 and so on up to 970. Each has to return the 97 lines added
    // since the one before, so the store must keep at least that many.
    if (i % 97 != 0) continue;
    for (auto& line : lines.since(seen)) shown.push_back(std::move(line));
    seen = lines.count();
  }
  for (auto& line : lines.since(seen)) shown.push_back(std::move(line));
  ASSERT_EQ(shown.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(shown[static_cast<std::size_t>(i)], "line " + std::to_string(i));
  // Far behind, a window gets the last lines, as many as are kept.
  for (int i = 1000; i < 10000; ++i) lines.add("line " + std::to_string(i));
  const auto last = lines.since(0);
  // count() goes on counting lines that are no longer kept. If it fell back to the number kept,
  // the stored positions of readers would point to the wrong lines.
  EXPECT_EQ(lines.count(), 10000u);
  ASSERT_GE(last.size(), CheckLines::kept);
  EXPECT_EQ(last.back(), "line 9999");
  // With n lines returned, the first must be number 10000 - n, which shows that the kept lines end
  // at the newest with none left out.
  EXPECT_EQ(last.front(), "line " + std::to_string(10000 - last.size()));
  EXPECT_EQ(lines.since(9998), (std::vector<std::string>{"line 9998", "line 9999"}));
  // A position equal to count() means that nothing is new, and the answer is an empty list.
  EXPECT_EQ(lines.since(10000), std::vector<std::string>{});
}

// The arguments after the type say whether the device is mounted and whether it belongs to the
// system disk. Mounting takes away only the sensitive flags, while the system disk takes away the
// visible ones as well.
TEST(CheckOffers, MountedRowsShowThemGreyedAndTheSystemDiskNeverHasThem) {
  const CheckOffer unmounted = check_offer("ext4", false, false);
  EXPECT_TRUE(unmounted.check_visible && unmounted.check_sensitive);
  EXPECT_TRUE(unmounted.repair_visible && unmounted.repair_sensitive);
  const CheckOffer mounted = check_offer("ext4", true, false);
  EXPECT_TRUE(mounted.check_visible && mounted.repair_visible);
  EXPECT_FALSE(mounted.check_sensitive || mounted.repair_sensitive);
  const CheckOffer system = check_offer("ext4", false, true);
  EXPECT_FALSE(system.check_visible || system.repair_visible);
  const CheckOffer btrfs = check_offer("btrfs", false, false);
  EXPECT_TRUE(btrfs.check_sensitive);
  // btrfs has a checker but an empty repair command, so its repair is greyed even when the device
  // is not mounted.
  EXPECT_FALSE(btrfs.repair_sensitive);
  EXPECT_FALSE(check_offer("swap", false, false).check_visible);
}

TEST(CheckTexts, TheTooltipsSayWhyAndFollowTheLanguage) {
  is_english = true;
  EXPECT_NE(check_action_tooltip(CheckMode::check, "ext4", true).find("Unmount it first"), std::string::npos);
  // The program has no repair for btrfs, and the tooltip names the command it does not run.
  EXPECT_NE(check_action_tooltip(CheckMode::repair, "btrfs", false).find("btrfs check --repair"), std::string::npos);
  EXPECT_EQ(check_action_text(CheckMode::repair), "Repair");
  // The language is looked up at each call, so the switch shows in the very next text.
  is_english = false;
  EXPECT_NE(check_action_tooltip(CheckMode::check, "ext4", true).find("Erst aushängen"), std::string::npos);
  EXPECT_EQ(check_action_text(CheckMode::check), "Prüfen");
}

TEST(CheckTexts, TheResultNamesTheVerdictTheStatusAndItsMeaningAndTheLastLines) {
  is_english = true;
  CheckResult result;
  result.device = "/dev/sdz1";
  result.fstype = "ext4";
  result.verdict = CheckVerdict::errors_found;
  // The reading comes from read_exit_status rather than being written by hand, so the detail is
  // tested with what a real status 4 in check mode gives: errors_left, worded as "errors were left
  // uncorrected".
  result.runs.push_back({{"e2fsck", "-f", "-n", "/dev/sdz1"}, 4, read_exit_status(bits, check, 4), "Free blocks count wrong"});
  EXPECT_EQ(check_result_heading(result), "Errors found");
  const std::string detail = check_result_detail(result);
  EXPECT_NE(detail.find("e2fsck -f -n /dev/sdz1"), std::string::npos) << detail;
  EXPECT_NE(detail.find("Exit status 4: errors were left uncorrected"), std::string::npos) << detail;
  EXPECT_NE(detail.find("Free blocks count wrong"), std::string::npos) << detail;
  // The same result is changed step by step from here on, and its run stays in place.
  result.verdict = CheckVerdict::not_repaired;
  EXPECT_EQ(check_result_heading(result), "Could not be repaired");
  result.problem = CheckProblem::mounted;
  result.mount_point = "/mnt/x";
  EXPECT_NE(check_result_detail(result).find("unmount it first"), std::string::npos);
  is_english = false;
  // The problem set above is cleared, so that the heading is tested on the verdict alone.
  result.problem = CheckProblem::none;
  result.verdict = CheckVerdict::errors_repaired;
  EXPECT_EQ(check_result_heading(result), "Fehler behoben");
}

}  // namespace
}  // namespace kelvari::test
