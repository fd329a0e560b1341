// The format pipeline for real, on loop devices the tests make: each filesystem of the table
// made over an old one and read back by libblkid and its own checker, on its smallest device
// and refused on a smaller one; every label case made by the real mkfs and read back as the
// label the program said it would write, or refused before any command runs; a new GPT table
// on a partitioned device; the order of the steps and the progress they report; a failing step,
// or an installation that does not end with the tools there, stopping everything after it with
// the tool's message; and secure erase overwriting the old data.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "support/shell_command.hpp"
#include "filesystems/filesystems.hpp"
#include "filesystems/installer.hpp"
#include "format/format_pipeline.hpp"
#include "support/environment.hpp"
#include "support/format_checks.hpp"
#include "support/label_cases.hpp"
#include "support/loop_device.hpp"
#include "support/result_details.hpp"
#include "support/stand_ins.hpp"
#include "support/system_log.hpp"

namespace kelvari::test {
namespace {

// The pipeline erases what it is given: every test hands it only its own loop device.
FormatOutcome format(const FormatChoices& choices,
                     const std::function<void(const FormatProgress&)>& on_progress = {}) {
  // The check stands in front of every run made through this helper, including those given a
  // partition of the loop device instead of the whole one.
  require_own_device(choices.device);
  return run_format_pipeline(choices, on_progress);
}

// Every tool the pipeline could start, recorded and doing nothing, so that a format that must
// not happen shows up as calls instead of touching anything.
void record_every_format_tool(StandIns& tools) {
  // The mkfs names come from the filesystem table, so a filesystem added there is recorded without
  // a change here; the other tools are a fixed list.
  for (const char* tool : {"xbps-query", "xbps-install", "shred", "parted", "udevadm", "wipefs"}) tools.add(tool);
  for (const auto& filesystem : filesystems()) tools.add(std::string(filesystem.mkfs));
}

std::string name_of(const Filesystem& filesystem) { return std::string(filesystem.id); }

class EachFilesystem : public testing::TestWithParam<Filesystem> {};

TEST_P(EachFilesystem, IsCreatedCleanWithItsLabelOverTheOldFilesystem) {
  KELVARI_REQUIRE_ROOT();
  const Filesystem& filesystem = GetParam();
  KELVARI_REQUIRE_FILESYSTEM_TOOLS(filesystem);
  // An old filesystem of another type: its signatures must not survive next to the new one.
  LoopDevice loop(std::max<std::uint64_t>(filesystem.minimum_mib, 40), filesystem.id == "ext4" ? "vfat" : "ext4", "OLD");
  // Secure erase and new table are both off, so shred does not remove the old signatures; the
  // pipeline has to clear them by itself.
  const FormatOutcome outcome = format({loop.path(), name_of(filesystem), "Backup 2024", false, false});
  ASSERT_TRUE(outcome.ok) << outcome.tool << ": " << outcome.message;
  EXPECT_EQ(outcome.target, loop.path());
  const auto tags = probe_filesystem(loop.path());
  EXPECT_EQ(tags.status, 0) << "0 means exactly one filesystem signature";
  EXPECT_EQ(tags.type, filesystem.id);
  // FAT's label is checked like any other: "Backup 2024" is exactly 11 ASCII bytes.
  EXPECT_EQ(tags.label, "Backup 2024");
  EXPECT_EQ(check_filesystem(name_of(filesystem), loop.path()), 0);
}

TEST_P(EachFilesystem, TakesAnEmptyLabel) {
  KELVARI_REQUIRE_ROOT();
  const Filesystem& filesystem = GetParam();
  KELVARI_REQUIRE_FILESYSTEM_TOOLS(filesystem);
  // The device has exactly the smallest size allowed, with no label and no new table.
  LoopDevice loop(filesystem.minimum_mib);
  ASSERT_TRUE(format({loop.path(), name_of(filesystem), "", false, false}));
  const auto tags = probe_filesystem(loop.path());
  EXPECT_EQ(tags.type, filesystem.id);
  EXPECT_EQ(tags.label, "");
}

TEST_P(EachFilesystem, IsMadeOnItsSmallestDeviceAndRefusedUntouchedOnASmallerOne) {
  KELVARI_REQUIRE_ROOT();
  const Filesystem& filesystem = GetParam();
  KELVARI_REQUIRE_FILESYSTEM_TOOLS(filesystem);
  {
    LoopDevice smallest(filesystem.minimum_mib);
    const FormatOutcome outcome = format({smallest.path(), name_of(filesystem), "KLEIN", false, false});
    ASSERT_TRUE(outcome.ok) << outcome.tool << ": " << outcome.message;
    EXPECT_EQ(check_filesystem(name_of(filesystem), smallest.path()), 0);
  }
  // With a new table the partition is smaller than the device, and parted needs 4 MiB.
  const std::uint64_t smallest_for_a_table = std::max<std::uint64_t>(filesystem.minimum_mib + 2, 4);
  {
    // A minimum of 16 MiB gives 18 here; a minimum of 1 gives 4, because 1 + 2 = 3 lies below
    // parted's floor.
    LoopDevice smallest(smallest_for_a_table);
    const FormatOutcome outcome = format({smallest.path(), name_of(filesystem), "KLEIN", false, true});
    ASSERT_TRUE(outcome.ok) << outcome.tool << ": " << outcome.message;
    // With a new table the filesystem is on the first partition, so that node is probed and not
    // the whole device.
    EXPECT_EQ(probe_filesystem(smallest.partition(1)).type, filesystem.id);
  }
  // One MiB too small, and large enough without the new table but not with it.
  LoopDevice too_small(std::max<std::uint64_t>(filesystem.minimum_mib - 1, 1), "ext4", "KEEP");
  LoopDevice too_small_for_a_table(smallest_for_a_table - 1, "ext4", "KEEP");
  // Made only now: the two formats above need the real tools, and the KEEP filesystems have to be
  // on their devices first. From here on a recorded call means the check came too late.
  StandIns tools;
  record_every_format_tool(tools);
  // The device is held by reference, so the copy of a case in the loop still refers to the same
  // object and its address can be compared with too_small.
  struct Case {
    const LoopDevice& loop;
    bool new_table;
  };
  for (const Case c : {Case{too_small, false}, Case{too_small_for_a_table, true}}) {
    // With a minimum of 1 MiB, too_small is max(1 - 1, 1) = 1 MiB, which is large enough, so that
    // filesystem has no plain case to refuse.
    if (&c.loop == &too_small && filesystem.minimum_mib <= 1) continue;
    // Secure erase is asked for as well, so a size check placed after the first destructive step
    // would show up as a call of shred.
    const FormatOutcome outcome = format({c.loop.path(), name_of(filesystem), "KLEIN", true, c.new_table});
    EXPECT_EQ(outcome.step, FormatStep::check);
    EXPECT_EQ(outcome.refusal.reason, Refusal::Reason::too_small) << c.loop.path();
    EXPECT_EQ(outcome.refusal.device_bytes, *device_size(c.loop.path()));
    EXPECT_EQ(probe_filesystem(c.loop.path()).label, "KEEP");
  }
  // gtest evaluates the streamed message only when the check fails, so front() is not called on an
  // empty sequence.
  EXPECT_TRUE(tools.calls().empty()) << tools.sequence().front();
}

// The filesystem's id becomes the end of the test's name, so it has to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Formatting, EachFilesystem, testing::ValuesIn(filesystems()),
                         [](const auto& info) { return std::string(info.param.id); });

class Labels : public testing::TestWithParam<LabelCase> {};

TEST_P(Labels, ReadBackAsTheProgramSaidOrAreRefusedBeforeAnythingRuns) {
  KELVARI_REQUIRE_ROOT();
  const auto& param = GetParam();
  // A label case has to name a type that is in the table, because the result is dereferenced
  // without a check.
  const Filesystem& filesystem = *find_filesystem(param.type);
  KELVARI_REQUIRE_FILESYSTEM_TOOLS(filesystem);
  // The injected commands would create their files in the working directory.
  const std::string dir = make_scratch_dir("injection");
  // The search for the pwned files further down looks in this directory, so it proves something
  // only if the commands ran here.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  LoopDevice loop(std::max<std::uint64_t>(filesystem.minimum_mib, 8), "ext4", "KEEP");
  // Taken from check_label before the format, then compared with the case's expectation, the
  // outcome's label and the label read from the device, so the three cannot drift apart unnoticed.
  const std::string said = check_label(filesystem, param.typed).written;

  if (!param.written) {
    StandIns tools;
    record_every_format_tool(tools);
    // Both destructive choices are on, so anything that ran before the label was refused would be
    // recorded.
    const FormatOutcome outcome = format({loop.path(), param.type, param.typed, true, true});
    EXPECT_EQ(outcome.step, FormatStep::check);
    EXPECT_EQ(outcome.refusal.reason, Refusal::Reason::label);
    EXPECT_EQ(outcome.refusal.label.problem, param.problem);
    EXPECT_TRUE(tools.calls().empty()) << tools.sequence().front() << " ran";
    EXPECT_EQ(probe_filesystem(loop.path()).label, "KEEP");
    return;
  }
  const FormatOutcome outcome = format({loop.path(), param.type, param.typed, false, false});
  ASSERT_TRUE(outcome.ok) << outcome.tool << ": " << outcome.message;
  EXPECT_EQ(outcome.label, said);
  EXPECT_EQ(said, *param.written);
  const auto tags = probe_filesystem(loop.path());
  EXPECT_EQ(tags.type, param.type);
  EXPECT_EQ(tags.label, said);
  // A label that a shell had interpreted instead of passing on as one argument would leave one of
  // these files.
  for (const char* file : {"pwned-1", "pwned-2", "pwned-3"}) EXPECT_FALSE(file_exists(dir + "/" + file)) << file;
  EXPECT_EQ(check_filesystem(param.type, loop.path()), 0);
}

INSTANTIATE_TEST_SUITE_P(Formatting, Labels, testing::ValuesIn(label_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(FormatNewTable, ReplacesOldPartitionsWithOneGptPartitionCarryingTheFilesystem) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("parted");
  LoopDevice loop(64);
  // The commands below reach the device without going through format(), so its check is made here
  // by hand.
  require_own_device(loop.path());
  ASSERT_EQ(sh(Command("parted").arg("-s").arg(loop.path()).arg("mklabel").arg("msdos")
                   .arg("mkpart").arg("primary").arg("1MiB").arg("20MiB")
                   .arg("mkpart").arg("primary").arg("20MiB").arg("40MiB").discard_output().str()), 0);
  // parted can return before the partition's node exists, and mkfs needs the node.
  ASSERT_TRUE(wait_for_device_node(loop.partition(2)));
  loop.make_filesystem("ext4", "SECOND", loop.partition(2));
  // Confirms the starting point: without two old entries, the single entry found later would not
  // show that anything was replaced.
  ASSERT_EQ(read_partition_table(loop.path()).entries.size(), 2u);

  StandIns tools;
  // Only these two are recorded, and both still do their work; parted runs unrecorded, which is
  // why exactly two calls are expected below.
  for (const char* tool : {"wipefs", "mkfs.ext4"}) tools.pass_through(tool);
  const FormatOutcome outcome = format({loop.path(), "ext4", "NEU", false, true});
  ASSERT_TRUE(outcome.ok) << outcome.tool << ": " << outcome.message;
  EXPECT_EQ(outcome.target, loop.partition(1));

  const auto table = read_partition_table(loop.path());
  EXPECT_EQ(table.type, "gpt");
  ASSERT_EQ(table.entries.size(), 1u);
  // rfind with position 0 can match only at the start, so this asks whether the entry begins with
  // partition number 1; \"11:\" would not match.
  EXPECT_EQ(table.entries[0].rfind("1:", 0), 0u) << table.entries[0];
  EXPECT_FALSE(file_exists(loop.partition(2)));
  const auto tags = probe_filesystem(loop.partition(1));
  EXPECT_EQ(tags.type, "ext4");
  EXPECT_EQ(tags.label, "NEU");
  EXPECT_EQ(check_filesystem("ext4", loop.partition(1)), 0);
  ASSERT_EQ(tools.calls().size(), 2u);
  // The order matters as well as the target: signatures are wiped from the new partition first,
  // then the filesystem is made on that same node.
  EXPECT_EQ(tools.calls()[0].args, (std::vector<std::string>{"-a", loop.partition(1)}));
  EXPECT_EQ(tools.calls()[1].args, (std::vector<std::string>{"-F", "-L", "NEU", loop.partition(1)}));
}

TEST(FormatNewTable, IsRefusedOnAPartition) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("parted");
  LoopDevice loop(64);
  loop.partition_gpt();
  loop.make_filesystem("ext4", "KEEP", loop.partition(1));
  StandIns tools;
  record_every_format_tool(tools);
  // Both answers are checked first, since the refusal below depends on telling a partition from a
  // whole device.
  EXPECT_TRUE(is_partition(loop.partition(1)));
  EXPECT_FALSE(is_partition(loop.path()));
  const FormatOutcome outcome = format({loop.partition(1), "ext4", "NEU", false, true});
  EXPECT_EQ(outcome.refusal.reason, Refusal::Reason::table_on_a_partition);
  EXPECT_TRUE(tools.calls().empty());
  EXPECT_EQ(probe_filesystem(loop.partition(1)).label, "KEEP");
}

TEST(FormatNewTable, StopsWhenThePartitionNeverAppears) {
  KELVARI_REQUIRE_ROOT();
  LoopDevice loop(32, "ext4", "KEEP");
  StandIns tools;
  tools.add("parted");  // makes no partition
  tools.pass_through("wipefs");
  tools.pass_through("mkfs.ext4");
  const auto start = std::chrono::steady_clock::now();
  const FormatOutcome outcome = format({loop.path(), "ext4", "NEU", false, true});
  // The pipeline has to give up waiting for the node by itself; the bound keeps a missing
  // partition from holding the format up indefinitely.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.step, FormatStep::partition_table);
  EXPECT_EQ(outcome.tool, "");
  // The target is already the partition that was expected, although its node does not exist.
  EXPECT_EQ(outcome.target, loop.partition(1));
  EXPECT_TRUE(tools.calls("wipefs").empty());
  EXPECT_TRUE(tools.calls("mkfs.ext4").empty());
  EXPECT_EQ(probe_filesystem(loop.path()).label, "KEEP");
}

// One choice of the two boxes with what it has to lead to: sequence holds the programs in the
// order they start, reported the steps with repeats folded, and on_partition says whether the
// filesystem lands on partition 1 or on the whole device.
struct StepsCase {
  std::string name;
  bool secure_erase;
  bool new_table;
  std::vector<std::string> sequence;
  std::vector<FormatStep> reported;
  bool on_partition;
};

// gtest finds this function by its argument's type and prints the case's name instead of its raw
// bytes.
void PrintTo(const StepsCase& c, std::ostream* os) { *os << c.name; }

class FormatSteps : public testing::TestWithParam<StepsCase> {};

TEST_P(FormatSteps, RunInTheirOrderOnTheRightNodesAndReportEachStep) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("parted");
  KELVARI_REQUIRE_FILESYSTEM_TOOLS(*find_filesystem("ext4"));
  const auto& param = GetParam();
  LoopDevice loop(16);
  // Marks the package as installed before the format asks, so xbps-query is enough and
  // xbps-install appears in none of the expected sequences.
  write_file(xbps_state_file(), "e2fsprogs\n");
  StandIns tools;
  for (const char* tool : {"xbps-query", "xbps-install", "shred", "parted", "udevadm", "wipefs", "mkfs.ext4"})
    tools.pass_through(tool);
  std::vector<FormatStep> reported;
  const FormatOutcome outcome =
      format({loop.path(), "ext4", "STEPS", param.secure_erase, param.new_table}, [&](const FormatProgress& progress) {
        // A step may report several times, as shred does with its percentages. Only neighbouring
        // repeats are folded, so a step that came back after another one would still show as an
        // extra entry.
        if (reported.empty() || reported.back() != progress.step) reported.push_back(progress.step);
      });
  ASSERT_TRUE(outcome.ok) << outcome.tool << ": " << outcome.message;
  EXPECT_EQ(tools.sequence(), param.sequence);
  EXPECT_EQ(programs_run(outcome.log), param.sequence) << "the record holds every command in its order";
  EXPECT_EQ(reported, param.reported);

  // With a new table only wipefs and mkfs move to the partition; shred and parted keep working on
  // the whole device.
  const std::string target = param.on_partition ? loop.partition(1) : loop.path();
  for (const auto& call : tools.calls()) {
    if (call.tool == "shred") {
      // The full argument list is compared: a single pass, and -v, without which shred prints no
      // progress to turn into percentages.
      EXPECT_EQ(call.args, (std::vector<std::string>{"-v", "-n", "1", loop.path()}));
    } else if (call.tool == "parted") {
      // Only the device is compared, for both calls of parted. at() throws on a shorter argument
      // list, which gtest reports as a failure.
      EXPECT_EQ(call.args.at(1), loop.path());
    } else if (call.tool == "wipefs") {
      EXPECT_EQ(call.args, (std::vector<std::string>{"-a", target}));
    } else if (call.tool == "mkfs.ext4") {
      EXPECT_EQ(call.args.back(), target);
    }
  }
  EXPECT_EQ(probe_filesystem(target).label, "STEPS");
}

using S = FormatStep;
// install_tools is reported in all four cases, although nothing has to be installed. A new table
// adds two calls of parted and one of udevadm between the erasing and the wiping.
INSTANTIATE_TEST_SUITE_P(
    Formatting, FormatSteps,
    testing::Values(
        StepsCase{"NeitherBox", false, false, {"xbps-query", "wipefs", "mkfs.ext4"},
                  {S::install_tools, S::create_filesystem}, false},
        StepsCase{"SecureErase", true, false, {"xbps-query", "shred", "wipefs", "mkfs.ext4"},
                  {S::install_tools, S::secure_erase, S::create_filesystem}, false},
        StepsCase{"NewTable", false, true, {"xbps-query", "parted", "parted", "udevadm", "wipefs", "mkfs.ext4"},
                  {S::install_tools, S::partition_table, S::create_filesystem}, true},
        StepsCase{"Both", true, true,
                  {"xbps-query", "shred", "parted", "parted", "udevadm", "wipefs", "mkfs.ext4"},
                  {S::install_tools, S::secure_erase, S::partition_table, S::create_filesystem}, true}),
    [](const auto& info) { return info.param.name; });

// step is the stage the outcome has to name, which is not the same as the tool: wipefs and
// mkfs.fat both fail within create_filesystem.
struct FailingStep {
  std::string tool;
  FormatStep step;
  std::vector<std::string> sequence;  // the calls up to and including the failing one
};

void PrintTo(const FailingStep& c, std::ostream* os) { *os << c.tool; }

class AFailingStep : public testing::TestWithParam<FailingStep> {};

TEST_P(AFailingStep, StopsEverythingAfterItAndBringsBackTheToolsMessage) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("parted");
  const auto& param = GetParam();
  LoopDevice loop(64, "ext4", "KEEP");
  StandIns tools;
  for (const char* tool : {"shred", "wipefs", "mkfs.fat"}) tools.add(tool);
  // parted stays real because the pipeline waits for the new partition's node. With a parted that
  // did nothing, the wipefs and mkfs.fat cases would already end at partition_table.
  tools.pass_through("parted");
  tools.script(param.tool, "echo \"$0: first line\" >&2\necho \"" + param.tool + ": gave up: No space left\" >&2\nexit 3");
  const FormatOutcome outcome = format({loop.path(), "vfat", "FOTOS", true, true});
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.step, param.step);
  EXPECT_EQ(outcome.tool, param.tool);
  EXPECT_EQ(outcome.status, 3);
  EXPECT_NE(outcome.message.find(param.tool + ": gave up: No space left"), std::string::npos) << outcome.message;
  // The earlier line has to be in the message too, not just the last one.
  EXPECT_NE(outcome.message.find("first line"), std::string::npos) << outcome.message;
  std::vector<std::string> sequence = tools.sequence();
  EXPECT_EQ(sequence, param.sequence);
  // The record ends with the step that failed, with the tool's words.
  ASSERT_FALSE(outcome.log.empty());
  const Step& failed = outcome.log.steps().back();
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.status, 3);
  EXPECT_EQ(failed.output.back(), param.tool + ": gave up: No space left");
}

INSTANTIATE_TEST_SUITE_P(
    Formatting, AFailingStep,
    testing::Values(FailingStep{"shred", S::secure_erase, {"shred"}},
                    FailingStep{"parted", S::partition_table, {"shred", "parted"}},
                    FailingStep{"wipefs", S::create_filesystem, {"shred", "parted", "parted", "wipefs"}},
                    FailingStep{"mkfs.fat", S::create_filesystem, {"shred", "parted", "parted", "wipefs", "mkfs.fat"}}),
    [](const auto& info) { return info.param.tool == "mkfs.fat" ? std::string("mkfs") : info.param.tool; });

// PATH without the directories that hold a program, as long as it lives: a system whose
// package manager installed a package without the program the format needs.
class PathWithout {
 public:
  // Drops each directory that holds the program and keeps the others in order: with the program in
  // /usr/bin and /bin, \"/usr/bin:/opt/x:/bin\" becomes \"/opt/x\". Whatever else lies in a
  // dropped directory can no longer be found through PATH either.
  explicit PathWithout(const std::string& program) : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    std::string kept;
    std::istringstream dirs(old_);
    for (std::string dir; std::getline(dirs, dir, ':');)
      if (!file_exists(dir + "/" + program)) kept += (kept.empty() ? "" : ":") + dir;
    setenv("PATH", kept.c_str(), 1);
  }
  ~PathWithout() { setenv("PATH", old_.c_str(), 1); }
  // A copy would put the old PATH back a second time, when the copy ended, so copying is ruled
  // out.
  PathWithout(const PathWithout&) = delete;
  PathWithout& operator=(const PathWithout&) = delete;

 private:
  std::string old_;
};

// An installation that does not end with the tools there, whatever XBPS's exit status says.
struct FailedInstallation {
  std::string name;
  // Used twice: as the exit status the scripted failure is given and as the status the outcome has
  // to carry.
  int status;
  std::string message;               // what the failure line prints on standard error
  std::vector<std::string> options;  // and its options (tests/xbps/xbps-install)
  bool failure = true;               // false: XBPS installs the package as asked
  bool program_missing = false;      // mkfs.fat is not on PATH
  InstallCause cause;
  std::vector<std::string> sequence;
};

void PrintTo(const FailedInstallation& c, std::ostream* os) { *os << c.name; }

class AFailedInstallation : public testing::TestWithParam<FailedInstallation> {};

TEST_P(AFailedInstallation, StopsTheFormatBeforeAnythingIsErased) {
  KELVARI_REQUIRE_ROOT();
  const auto& param = GetParam();
  LoopDevice loop(40, "ext4", "KEEP");
  // Set up only for cases with a scripted failure; in the remaining one the installation itself
  // succeeds and the missing program is the failure.
  if (param.failure) fail_xbps_install("dosfstools", param.status, param.message, param.options);
  StandIns tools;
  tools.pass_through("xbps-query");
  tools.pass_through("xbps-install");
  for (const char* tool : {"shred", "parted", "udevadm", "wipefs"}) tools.add(tool);
  std::optional<PathWithout> hidden;
  if (param.program_missing)
    hidden.emplace("mkfs.fat");
  else
    tools.add("mkfs.fat");
  const FormatOutcome outcome = format({loop.path(), "vfat", "FOTOS", true, true});
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.step, FormatStep::install_tools);
  // Not the same as a nonzero status: two of the cases end with status 0 and still have to count
  // as failed.
  EXPECT_FALSE(outcome.install.ok());
  EXPECT_EQ(outcome.install.package, "dosfstools");
  EXPECT_EQ(outcome.install.cause, param.cause);
  EXPECT_EQ(outcome.install.status, param.status);
  if (!param.message.empty()) {
    EXPECT_NE(outcome.install.message.find(param.message), std::string::npos) << outcome.install.message;
  }
  EXPECT_EQ(tools.sequence(), param.sequence);
  // The choices asked for secure erase and a new table, so the surviving label shows that the
  // failure came before either.
  EXPECT_EQ(probe_filesystem(loop.path()).label, "KEEP");
}

// After a nonzero status the sequence ends with xbps-install. After status 0 a second xbps-query
// follows, since the status alone does not show that the package is there. Status 28 counts as a
// full disk even though the output says the package was installed successfully.
INSTANTIATE_TEST_SUITE_P(
    Formatting, AFailedInstallation,
    testing::Values(
        FailedInstallation{"Status2", 2, "ERROR: something XBPS says", {}, true, false, InstallCause::not_found,
                           {"xbps-query", "xbps-install"}},
        FailedInstallation{"Status16", 16, "ERROR: something XBPS says", {}, true, false,
                           InstallCause::outdated_or_download, {"xbps-query", "xbps-install"}},
        FailedInstallation{"AbortedWithStatus0", 0, "", {"asks=continue"}, true, false, InstallCause::aborted,
                           {"xbps-query", "xbps-install", "xbps-query"}},
        FailedInstallation{"InstalledSuccessfullyOnAFullDisk", 28, "",
                           {"stdout=dosfstools-4.2_1: installed successfully.", "leaves=unpacked"}, true, false,
                           InstallCause::disk_full, {"xbps-query", "xbps-install"}},
        FailedInstallation{"InstalledWithoutTheProgram", 0, "", {}, false, true, InstallCause::program_missing,
                           {"xbps-query", "xbps-install", "xbps-query"}}),
    [](const auto& info) { return info.param.name; });

TEST(FormatSecureErase, OverwritesTheOldDataWithRandomBytes) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_FILESYSTEM_TOOLS(*find_filesystem("vfat"));
  // 64 << 20 is 67108864 bytes, the whole of the 64 MiB device.
  const std::size_t size = 64u << 20;
  LoopDevice loop(64);
  // The test writes to the device directly below, before format() could check it.
  require_own_device(loop.path());
  const std::string marker = "KELVARI-OLD-DATA";
  {
    std::ofstream out(loop.path(), std::ios::binary);
    std::string block;
    while (block.size() < (1u << 20)) block += marker;
    // The marker has 16 bytes, so 65536 copies fill 1 MiB exactly and the resize cuts nothing off.
    // The loop below then writes the block 64 times.
    block.resize(1u << 20);
    for (std::size_t written = 0; written < size; written += block.size()) out.write(block.data(), static_cast<std::streamsize>(block.size()));
    // Buffered writes may fail only when they are flushed, so the stream is checked after the
    // flush. The block then closes it before the device is read.
    ASSERT_TRUE(out.flush());
  }
  // Without the marker in place beforehand, its absence after the format would prove nothing.
  // These 4096 bytes come from the middle, far behind the structures at the start.
  ASSERT_NE(read_device(loop.path(), size / 2, 4096).find(marker), std::string::npos);

  // mkfs.fat writes only its own structures at the start, so what lies behind them is what
  // shred left there.
  ASSERT_TRUE(format({loop.path(), "vfat", "ERASED", true, false}));
  const std::string data = read_device(loop.path(), 0, size);
  EXPECT_EQ(data.find(marker), std::string::npos);
  // One MiB from offset 32 MiB. A device filled with zeros would pass the marker check above as
  // well, so this part also has to hold some byte that is not zero.
  const std::string middle = data.substr(size / 2, 1u << 20);
  EXPECT_NE(middle.find_first_not_of('\0'), std::string::npos) << "random data, not zeros";
  EXPECT_EQ(probe_filesystem(loop.path()).label, "ERASED");
  EXPECT_EQ(check_filesystem("vfat", loop.path()), 0);
}

TEST(FormatInTheSystemLog, AFormatThatWritesLeavesOneLineNamingTheDeviceAndHowItEnded) {
  KELVARI_REQUIRE_ROOT();
  if (!in_private_mount_namespace()) GTEST_SKIP() << "needs a private mount namespace";
  KELVARI_REQUIRE_FILESYSTEM_TOOLS(*find_filesystem("ext4"));
  // The devices first: the log's /dev shows only the nodes there when it is made.
  LoopDevice formatted(32, "vfat", "OLD");
  LoopDevice refusing(32, "vfat", "OLD");
  SystemLog log;
  // With the package marked as installed, the formats below need no installation and get as far as
  // the device.
  write_file(xbps_state_file(), "e2fsprogs\n");
  ASSERT_TRUE(format({formatted.path(), "ext4", "Daten 2024", true, false}));
  {
    StandIns tools;
    tools.script("mkfs.ext4", "echo 'mkfs.ext4: Device or resource busy while setting up superblock' >&2\nexit 1");
    EXPECT_FALSE(format({refusing.path(), "ext4", "", false, false}));
  }
  // Refused before anything ran: nothing was done to the device.
  EXPECT_EQ(format({formatted.path(), "ext4", "a label far too long for ext4", false, false}).step, FormatStep::check);
  // Three formats were asked for but two lines are expected, in the order the formats ran, because
  // the third was refused at the check.
  const auto lines = log.messages(2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], formatted.path() + " (image " + formatted.image() +
                          ", 32.0 MiB): format as ext4 with the label \"Daten 2024\", overwritten with random data "
                          "first: done");
  // An empty label is put into words instead of as empty quotes, and the failure gives the tool,
  // its exit status and then its own message.
  EXPECT_EQ(lines[1], refusing.path() + " (image " + refusing.image() +
                          ", 32.0 MiB): format as ext4 without a label: failed: mkfs.ext4 exit status 1: mkfs.ext4: "
                          "Device or resource busy while setting up superblock");
  // Asks for a third line with a short wait, so that one arriving late for the refused format
  // would still be noticed.
  EXPECT_EQ(log.messages(3, std::chrono::milliseconds(300)).size(), 2u) << "a refused format did nothing";
}

}  // namespace
}  // namespace kelvari::test
