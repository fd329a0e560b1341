// The filesystem tool installer against the XBPS stand-ins, which behave as XBPS 0.60.7 does:
// the package's state is queried first and only what is missing is installed (again, with -f,
// what is only unpacked); success is an exit status of 0, the package listed as installed
// afterwards and its program on PATH; every other end is a failure whose cause is read from
// XBPS's words before its status, and explained in both languages with XBPS's last lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <stop_token>

#include "core/process.hpp"
#include "core/texts.hpp"
#include "filesystems/filesystems.hpp"
#include "filesystems/installer.hpp"
#include "support/environment.hpp"
#include "support/stand_ins.hpp"

namespace kelvari::test {
namespace {

// An empty part is found at position 0 of any text, so contains(text, "") is true even for an
// empty text. Checks that mean "nothing was printed" therefore need their own comparison, and an
// empty expected fragment demands nothing.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The texts are built from the package name and the global is_english at the moment of the call,
// so the test switches the language between calls. Only the installing text carries the package
// name; the waiting text is the same whatever is being installed.
TEST(Installer, ProgressTextsSayWhatXbpsDoesInBothLanguages) {
  is_english = false;
  EXPECT_EQ(install_progress_text(InstallProgress::installing, "dosfstools"), "Installiere Werkzeuge (dosfstools)…");
  EXPECT_EQ(install_progress_text(InstallProgress::waiting_for_database, "dosfstools"), "Warte auf die Paketdatenbank…");
  is_english = true;
  EXPECT_EQ(install_progress_text(InstallProgress::installing, "dosfstools"), "Installing the tools (dosfstools)…");
  EXPECT_EQ(install_progress_text(InstallProgress::waiting_for_database, "dosfstools"),
            "Waiting for the package database…");
  // is_english is shared by the whole test program, so German is put back for the tests that run
  // after this one.
  is_english = false;
}

// The stand-ins clean for each test, with a program for every filesystem on PATH, so that
// what the installer finds there does not depend on the machine.
class AgainstStandIns : public testing::Test {
 protected:
  // GoogleTest calls this before each test of the fixture and of the classes derived from it, and
  // so once for each parameter of a parameterized suite. A test can then write its own state file
  // without inheriting packages, failure lines or a lock from an earlier one.
  void SetUp() override {
    // The state file itself (the empty suffix) and the files beside it outlive a test, so they are
    // deleted by name. The result of std::remove is ignored because a file that was not there is
    // just as good.
    for (const char* suffix : {"", ".failures", ".lock", ".stdin"}) std::remove((xbps_state_file() + suffix).c_str());
    // Both XBPS commands are reached through tools, which is what lets the tests read their order
    // from sequence() and their arguments from calls().
    tools.pass_through("xbps-query");
    tools.pass_through("xbps-install");
    for (const auto& filesystem : filesystems()) tools.add(std::string(filesystem.mkfs));
  }
  // GoogleTest builds a new fixture object for every test, so the recorded calls start empty and
  // the tests can compare whole sequences.
  StandIns tools;
};

// What the stand-ins do on their own, as the real tools do, each run as the installer runs it.
struct StandInRun {
  std::string name;
  // One package per line: the bare name means installed, and the name followed by a tab and
  // "unpacked" means unpacked only. A package without a line is not there at all.
  std::string state;  // the state file before
  Argv command;
  int status;
  std::string out, err;  // parts of what it prints there ("" for nothing at all)
  // Compared as the complete contents of the file, so a query, which must change nothing, repeats
  // the value of state here.
  std::string state_after;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing case would be reported as a dump of the struct's bytes instead of its
// name.
void PrintTo(const StandInRun& c, std::ostream* os) { *os << c.name; }

class StandIn : public AgainstStandIns, public testing::WithParamInterface<StandInRun> {};

TEST_P(StandIn, AnswersAsXbpsDoes) {
  const auto& run = GetParam();
  write_file(xbps_state_file(), run.state);
  RunOptions options;
  // Standard error is compared below, separately from standard output, so it has to be captured
  // too.
  options.err = Output::capture;
  const RunResult result = run_program(run.command, options);
  EXPECT_EQ(result.status, run.status);
  // The substring check below holds for any output when run.out is empty, so an expected silence
  // is checked here by equality. Standard error gets the same pair of checks.
  if (run.out.empty()) {
    EXPECT_EQ(result.out, "");
  }
  EXPECT_TRUE(contains(result.out, run.out)) << result.out;
  if (run.err.empty()) {
    EXPECT_EQ(result.err, "");
  }
  EXPECT_TRUE(contains(result.err, run.err)) << result.err;
  EXPECT_EQ(read_file(xbps_state_file()), run.state_after);
}

// Two rows end with status 0 although nothing was installed by the run: the package was already
// there, or the question went unanswered without -y and XBPS aborted. They show why the installer
// cannot take a 0 alone as success. The last argument makes each row's name part of the test name,
// so names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Xbps, StandIn,
    testing::Values(
        StandInRun{"QueryOfAMissingPackage", "", {"xbps-query", "-S", "dosfstools"}, 2, "", "", ""},
        StandInRun{"QueryOfAnInstalledPackage", "dosfstools\n", {"xbps-query", "-S", "dosfstools"}, 0,
                   "state: installed\n", "", "dosfstools\n"},
        StandInRun{"QueryOfAnUnpackedPackage", "dosfstools\tunpacked\n", {"xbps-query", "-S", "dosfstools"}, 0,
                   "state: unpacked\n", "", "dosfstools\tunpacked\n"},
        StandInRun{"StateOfAnInstalledPackage", "dosfstools\n", {"xbps-query", "-p", "state", "dosfstools"}, 0,
                   "installed\n", "", "dosfstools\n"},
        StandInRun{"StateOfAnUnpackedPackage", "e2fsprogs\ndosfstools\tunpacked\n",
                   {"xbps-query", "-p", "state", "dosfstools"}, 0, "unpacked\n", "", "e2fsprogs\ndosfstools\tunpacked\n"},
        StandInRun{"StateOfAMissingPackage", "e2fsprogs\n", {"xbps-query", "-p", "state", "dosfstools"}, 2, "", "",
                   "e2fsprogs\n"},
        StandInRun{"InstallSucceeds", "", {"xbps-install", "-Sy", "dosfstools"}, 0,
                   "dosfstools-1.0_1: installed successfully.\n", "", "dosfstools\n"},
        StandInRun{"AlreadyInstalledIsStatusZero", "dosfstools\n", {"xbps-install", "-Sy", "dosfstools"}, 0,
                   "[*] Updating repository index", "ERROR: Package `dosfstools' already installed.\n", "dosfstools\n"},
        StandInRun{"ForceInstallsAnUnpackedPackageAgain", "dosfstools\tunpacked\n",
                   {"xbps-install", "-Syf", "dosfstools"}, 0, "dosfstools-1.0_1: installed successfully.\n", "",
                   "dosfstools\n"},
        StandInRun{"NameInNoRepository", "", {"xbps-install", "-Sy", "fatprogs"}, 2, "[*] Updating repository index",
                   "ERROR: Package 'fatprogs' not found in repository pool.\n", ""},
        StandInRun{"WithoutYesAbortsWithStatusZero", "", {"xbps-install", "-S", "dosfstools"}, 0,
                   "Do you want to continue? [Y/n] \nAborting!\n", "", ""}),
    [](const auto& info) { return info.param.name; });

// Covers the shortest way through the installer: the type "ext4" leads to the package e2fsprogs,
// one query answers "installed", the program is found on PATH, and xbps-install is not started at
// all.
TEST_F(AgainstStandIns, AnInstalledPackageWithItsProgramIsOnlyQueried) {
  write_file(xbps_state_file(), "e2fsprogs\n");
  const InstallResult result = install_fs_tool("ext4");
  EXPECT_TRUE(result.ok());
  EXPECT_FALSE(result.ran_install);
  EXPECT_EQ(result.package, "e2fsprogs");
  // An ASSERT, because the next line indexes the first call and must not be reached when there is
  // none.
  ASSERT_EQ(tools.sequence(), std::vector<std::string>{"xbps-query"});
  EXPECT_EQ(tools.calls()[0].args, (std::vector<std::string>{"-p", "state", "e2fsprogs"}));
}

// No state file is written, so the first query finds nothing and the installer goes on to install.
// The second query is the confirmation: only a package that is then listed as installed counts.
TEST_F(AgainstStandIns, AMissingPackageIsInstalledOnceWithInputFromDevNullAndThenOnlyQueried) {
  const InstallResult result = install_fs_tool("exfat");
  EXPECT_TRUE(result.ok());
  EXPECT_TRUE(result.ran_install);
  EXPECT_EQ(result.program, "mkfs.exfat");
  // An ASSERT again, since calls()[1] below is the xbps-install run only if the sequence is
  // exactly this one.
  ASSERT_EQ(tools.sequence(), (std::vector<std::string>{"xbps-query", "xbps-install", "xbps-query"}));
  EXPECT_EQ(tools.calls()[1].args, (std::vector<std::string>{"-Sy", "exfatprogs"}));
  EXPECT_EQ(xbps_install_stdin(), "/dev/null");
  EXPECT_EQ(read_file(xbps_state_file()), "exfatprogs\n");
  // This second call meets the state the first one left. It therefore adds a single query to the
  // sequence, which goes on counting from the first call, so the next line expects four entries
  // and not one.
  EXPECT_TRUE(install_fs_tool("exfat").ok());
  EXPECT_EQ(tools.sequence(), (std::vector<std::string>{"xbps-query", "xbps-install", "xbps-query", "xbps-query"}));
}

// A type that has no tool to install is a success with an empty package, not a failure. The
// package is checked as well because ok() alone could not tell this from an installation that went
// well.
TEST_F(AgainstStandIns, RunsNothingForATypeOutsideTheTable) {
  // The spellings matter: "EXT4" and "Vfat" show that types are matched by exact case, and "ext4;
  // reboot" that a text merely beginning with a known type does not match it.
  for (const char* unknown : {"", "EXT4", "Vfat", "xfs", "swap", "ext4; reboot", "Unformatiert"}) {
    const InstallResult result = install_fs_tool(unknown);
    EXPECT_TRUE(result.ok()) << unknown;
    EXPECT_EQ(result.package, "") << unknown;
  }
  // Checked once after the loop, since the calls of all the types would have gathered in the same
  // record.
  EXPECT_TRUE(tools.calls().empty());
}

// What the record of an installation says of each XBPS run, as the installer read it.
struct Recorded {
  // The rows below fill this struct by position, so a field that is added, removed or moved here
  // changes the meaning of every row. Neighbours of the same type, such as failure and locked,
  // would swap without a compiler error.
  std::string name;
  std::string state;                 // the state file before
  int status = 0;                    // the failure line, when there is one
  std::string message;
  std::vector<std::string> options;
  // A flag of its own, because a failure line can have status 0 and no message and still matter
  // through its options, as in the row LeftUnpacked.
  bool failure = false;
  bool locked = false;               // another XBPS holds the database until the wait is seen
  std::vector<std::string> programs;  // the programs in the record, in order
  // Left empty when xbps-install is not expected to run; the checks on that step are then skipped.
  std::string install_meaning;       // what the xbps-install step means
  bool install_ok = true;
  // Only the beginning of the meaning: "found: " matches whatever location follows it, which
  // depends on the machine.
  std::string last_meaning;          // the last step's
  // Also the expected result.ok(), as the last step of the record is the one that decides the
  // outcome.
  bool last_ok = true;
};

void PrintTo(const Recorded& c, std::ostream* os) { *os << c.name; }

class TheRecord : public AgainstStandIns, public testing::WithParamInterface<Recorded> {};

// Runs one installation and then reads its log in three ways: the programs in order, what the
// first query and the xbps-install run were understood to mean, and the last step, which must
// agree with the result as a whole.
TEST_P(TheRecord, NamesEachXbpsRunWithWhatTheInstallerReadFromIt) {
  const Recorded& c = GetParam();
  // The meanings are compared as English texts and are produced when meaning() is called, so the
  // language has to stay set until the last comparison.
  is_english = true;
  write_file(xbps_state_file(), c.state);
  if (c.failure) fail_xbps_install("dosfstools", c.status, c.message, c.options);
  const std::string lock = xbps_state_file() + ".lock";
  if (c.locked) write_file(lock, "");
  const InstallResult result = install_package("dosfstools", "mkfs.fat", [&](InstallProgress progress) {
    // The lock is released from inside the callback, once the wait has been reported. Releasing it
    // earlier could let the installation pass without any wait, and the record would then lack the
    // words about it.
    if (progress == InstallProgress::waiting_for_database) std::remove(lock.c_str());
  });
  const auto& steps = result.log.steps();
  std::vector<std::string> programs;
  // Points into result.log, which lives until the end of the test. It stays null when xbps-install
  // did not run.
  const Step* install = nullptr;
  for (const Step& step : steps) {
    // The log also takes steps that started no program; they have no place in the list of programs
    // and no command line to check.
    if (!step.ran_program()) continue;
    programs.push_back(step.command.front());
    if (step.command.front() == "xbps-install") install = &step;
    // Each run is recorded with its command as it ran and its status.
    EXPECT_EQ(step.command.back(), "dosfstools");
    EXPECT_TRUE(step.status.has_value());
  }
  EXPECT_EQ(programs, c.programs);
  // The first step is the opening query. The rows of this suite start with either an empty state
  // or an installed package, so two answers are enough; a row starting from an unpacked package
  // would need a third one here.
  EXPECT_EQ(steps.front().meaning(), c.state.empty() ? "not installed" : "installed");
  if (!c.install_meaning.empty()) {
    ASSERT_NE(install, nullptr);
    EXPECT_EQ(install->meaning(), c.install_meaning);
    EXPECT_EQ(install->ok, c.install_ok);
    // In a failure line, line breaks are written as a backslash followed by an n, not as a real
    // newline, and the search looks for those two characters. Without one, find gives npos and
    // substr keeps the whole message.
    const std::string said = c.message.substr(0, c.message.find("\\n"));
    if (!said.empty()) {
      // The output is kept line by line, so the line has to match one entry completely; a part of
      // it would not be found.
      EXPECT_NE(std::find(install->output.begin(), install->output.end(), said), install->output.end()) << said;
    }
  }
  // meaning can be unset and is checked before it is called on the next line.
  ASSERT_TRUE(steps.back().meaning);
  // Cuts the meaning to the length of the expected text, so this is a comparison of beginnings.
  // With "found: " only the first seven characters count.
  EXPECT_EQ(steps.back().meaning().substr(0, c.last_meaning.size()), c.last_meaning);
  EXPECT_EQ(steps.back().ok, c.last_ok);
  EXPECT_EQ(result.ok(), c.last_ok) << "the record ends with what decided";
  is_english = false;
}

// Takes the row by value and returns it with a failure line added; what is expected of the row
// stays as it was. Setting failure here keeps a status or message from being given without taking
// effect.
Recorded failing_with(Recorded r, int status, std::string message, std::vector<std::string> options = {}) {
  r.failure = true;
  r.status = status;
  r.message = std::move(message);
  r.options = std::move(options);
  return r;
}

// The order of a run that reaches the confirming query. When xbps-install itself fails, as in
// NotInTheRepositoryPool, that last query is left out and the row spells out its shorter list.
const std::vector<std::string> query_install_query = {"xbps-query", "xbps-install", "xbps-query"};

// LeftUnpacked shows how step and outcome can differ: xbps-install ends with 0 and its step is
// fine, then the confirming query finds the package unpacked, and that last step makes the result
// a failure. In AlreadyInstalledAnswer the same query finds the package listed, so the result is a
// success.
INSTANTIATE_TEST_SUITE_P(
    Xbps, TheRecord,
    testing::Values(
        Recorded{"InstalledIsOnlyQueried", "dosfstools\n", 0, "", {}, false, false, {"xbps-query"}, "", true,
                 "found: ", true},
        Recorded{"MissingIsInstalled", "", 0, "", {}, false, false, query_install_query, "installed", true, "found: ",
                 true},
        failing_with(Recorded{"AlreadyInstalledAnswer", "", 0, "", {}, false, false, query_install_query,
                              "already installed", true, "found: ", true},
                     0, "ERROR: Package `dosfstools' already installed.", {"leaves=installed"}),
        failing_with(Recorded{"NotInTheRepositoryPool", "", 0, "", {}, false, false, {"xbps-query", "xbps-install"},
                              "not found in the repositories", false, "not found in the repositories", false},
                     2, "ERROR: Package 'dosfstools' not found in repository pool."),
        failing_with(Recorded{"LeftUnpacked", "", 0, "", {}, false, false, query_install_query, "installed", true,
                              "unpacked only, not fully installed", false},
                     0, "", {"leaves=unpacked"}),
        Recorded{"DatabaseLocked", "", 0, "", {}, false, true, query_install_query,
                 "waited for the package database, locked by another XBPS; installed", true, "found: ", true}),
    [](const auto& info) { return info.param.name; });

// A program no package of the test's provides.
const std::string absent_program = "mkfs.kelvari-absent";

// What the lock file does once XBPS says it waits for it.
enum class OnWait { nothing, free_the_database, cancel };

// One situation of XBPS and how the installation ends in it.
struct Situation {
  // The defaults describe a package that is not there, with no failure line and no lock, and
  // xbps-install expected to run once with -Sy. The helpers further down change only what differs
  // from this.
  std::string name;
  std::string state;                 // the state file before
  int status = 0;                    // with a message or options: the failure line's status
  std::string message;               // its message on standard error
  std::vector<std::string> options;  // its options
  bool failure = false;              // whether there is a failure line at all
  std::string program = "mkfs.fat";
  // Takes effect only when XBPS reports the wait, so it needs locked to be set as well; the helper
  // locked() sets both together.
  OnWait on_wait = OnWait::nothing;  // with a lock file held when it starts
  bool locked = false;
  // What comes of it:
  bool ok = false;
  InstallCause cause = InstallCause::none;
  std::string install_flags = "-Sy";  // "" when xbps-install must not run
  std::string state_after;
  std::string de, en;                 // parts of the failure text naming the cause
};

void PrintTo(const Situation& c, std::ostream* os) { *os << c.name; }

// The failure line of a situation.
Situation failing(Situation s, int status, std::string message, std::vector<std::string> options = {}) {
  s.failure = true;
  s.status = status;
  s.message = std::move(message);
  s.options = std::move(options);
  return s;
}

class InXbpsSituation : public AgainstStandIns, public testing::WithParamInterface<Situation> {};

// Carries one situation through install_package and checks its traces: the result and cause, the
// state file, the arguments and input of xbps-install, the reported progress and the lock file.
// For a failure it then checks the text in both languages.
TEST_P(InXbpsSituation, EndsInstalledOrNotAndTheTextNamesTheCause) {
  const Situation& s = GetParam();
  write_file(xbps_state_file(), s.state);
  if (s.failure) fail_xbps_install("dosfstools", s.status, s.message, s.options);
  const std::string lock = xbps_state_file() + ".lock";
  if (s.locked) write_file(lock, "");
  // The cancel comes through this source's token from inside the progress callback, that is, while
  // install_package is still waiting, as it would when someone cancels in the middle of a run.
  std::stop_source stop;
  std::vector<InstallProgress> progress;
  const InstallResult result = install_package("dosfstools", s.program, [&](InstallProgress p) {
    progress.push_back(p);
    // Other progress is only recorded. The lock and the stop are touched solely once XBPS is known
    // to be waiting, so the result does not depend on timing.
    if (p != InstallProgress::waiting_for_database) return;
    if (s.on_wait == OnWait::free_the_database) std::remove(lock.c_str());
    if (s.on_wait == OnWait::cancel) stop.request_stop();
  }, stop.get_token());

  EXPECT_EQ(result.ok(), s.ok);
  EXPECT_EQ(result.cause, s.cause);
  EXPECT_EQ(result.package, "dosfstools");
  EXPECT_EQ(read_file(xbps_state_file()), s.state_after);
  const auto installs = tools.calls("xbps-install");
  // An empty install_flags means that the query alone must settle the matter, as for a package
  // that is installed and has its program.
  if (s.install_flags.empty()) {
    EXPECT_TRUE(installs.empty());
  } else {
    // Exactly one run: a failure must not lead to a second attempt within the same call. The
    // ASSERT also protects the access to installs[0].
    ASSERT_EQ(installs.size(), 1u);
    EXPECT_EQ(installs[0].args, (std::vector<std::string>{s.install_flags, "dosfstools"}));
    EXPECT_EQ(xbps_install_stdin(), "/dev/null") << "nobody answers XBPS's questions";
    ASSERT_FALSE(progress.empty());
    // Installing is reported first even when the database is locked, because the wait shows only
    // after xbps-install has started.
    EXPECT_EQ(progress.front(), InstallProgress::installing);
  }
  // Holds for a cancelled wait too: having waited is recorded whether or not the lock was released
  // in the end.
  EXPECT_EQ(result.waited_for_database, s.locked);
  if (s.locked) {
    EXPECT_NE(std::find(progress.begin(), progress.end(), InstallProgress::waiting_for_database), progress.end());
    // After free_the_database the file is gone because the callback above deleted it. After a
    // cancel nobody may have deleted it, since it stands for a lock that belongs to another
    // process.
    EXPECT_EQ(file_exists(lock), s.on_wait == OnWait::cancel) << "a cancel leaves the other XBPS's lock alone";
  }
  if (s.ok) return;

  // XBPS's own last line is always shown, beside the cause in the language of the moment.
  std::string last = s.message;
  // The line break is the two characters backslash and n, so the last line starts two places after
  // it. "CONFLICT: …\\nTransaction aborted due to conflicting packages." leaves the part from
  // "Transaction" on; a message without a break is used whole.
  if (const auto line = last.rfind("\\n"); line != std::string::npos) last = last.substr(line + 2);
  // One result serves both languages: the text is put together from it at each call, so nothing
  // has to be installed again to change the language.
  for (const bool english : {false, true}) {
    is_english = english;
    const std::string text = install_failure_text(result);
    EXPECT_TRUE(contains(text, "dosfstools")) << text;
    EXPECT_TRUE(contains(text, english ? s.en : s.de)) << text;
    if (!last.empty()) {
      EXPECT_TRUE(contains(text, last)) << text;
    }
    // A status of 0 says nothing about the cause and is not required in the text. The fragment has
    // no closing parenthesis because the text may go on inside it, as in "(exit status 2: not
    // found in the repositories)".
    if (s.status > 0 && s.cause != InstallCause::cancelled) {
      EXPECT_TRUE(contains(text, (english ? "(exit status " : "(Status ") + std::to_string(s.status))) << text;
    }
  }
  is_english = false;
}

using C = InstallCause;
// Starting point for named(), which copies it, so one row cannot affect another.
const Situation base{};

// Innermost call of every row. The helpers around it each take a Situation by value, change their
// own fields and return it, so they can be nested freely.
Situation named(std::string name) {
  Situation s = base;
  s.name = std::move(name);
  return s;
}

// Fills in the outcome of a situation that ends without the tools.
Situation fails_with(Situation s, C cause, std::string de, std::string en, std::string state_after = "") {
  // install_flags is left alone, so a failing row expects one run with -Sy unless it is changed
  // afterwards. The default state_after is empty: a failed installation normally leaves no package
  // behind, and rows that leave one have to say so.
  s.ok = false;
  s.cause = cause;
  s.de = std::move(de);
  s.en = std::move(en);
  s.state_after = std::move(state_after);
  return s;
}

Situation succeeds(Situation s, std::string install_flags, std::string state_after = "dosfstools\n") {
  s.ok = true;
  // Passing "" here states that xbps-install must not run, while "-Syf" stands for installing over
  // a package that is only unpacked.
  s.install_flags = std::move(install_flags);
  s.state_after = std::move(state_after);
  return s;
}

Situation with_state(Situation s, std::string state) {
  s.state = std::move(state);
  return s;
}

Situation locked(Situation s, OnWait on_wait) {
  s.locked = true;
  // With free_the_database the run goes on to a normal end; with cancel it ends as cancelled and
  // the state file stays empty.
  s.on_wait = on_wait;
  return s;
}

Situation wanting(Situation s, std::string program) {
  s.program = std::move(program);
  return s;
}

// The same status appears with different words to show that the words decide first. Status 16
// means an outdated XBPS, a failed download or, without known words, either of them; status 2 is a
// missing package or a failed checksum. In ServerUnreachableNeverSynced the message also says "not
// found in repository pool", yet the unreachable server is the cause. Status 28 needs no words,
// and not even "installed successfully" on standard output outweighs it.
INSTANTIATE_TEST_SUITE_P(
    Xbps, InXbpsSituation,
    testing::Values(
        succeeds(named("NotInstalledIsInstalled"), "-Sy"),
        succeeds(with_state(named("InstalledIsLeftAlone"), "dosfstools\n"), ""),
        succeeds(with_state(named("UnpackedIsInstalledAgain"), "dosfstools\tunpacked\n"), "-Syf"),
        // XBPS answers "already installed" with 0 and counts only when it then lists the package.
        succeeds(failing(named("AlreadyInstalledAnswerWithThePackageListed"), 0,
                         "ERROR: Package `dosfstools' already installed.", {"leaves=installed"}),
                 "-Sy"),
        fails_with(failing(named("AlreadyInstalledAnswerWithNothingListed"), 0,
                           "ERROR: Package `dosfstools' already installed."),
                   C::not_installed, "XBPS endete ohne Fehler, hat es aber nicht installiert",
                   "XBPS ended without an error but did not install it"),
        fails_with(failing(named("NameInNoRepository"), 2, "ERROR: Package 'dosfstools' not found in repository pool."),
                   C::not_found, "(Status 2: nicht in den Paketquellen gefunden)",
                   "(exit status 2: not found in the repositories)"),
        fails_with(failing(named("NoUsableRepositorySaysNothing"), 1, ""), C::no_repository,
                   "keine nutzbare Paketquelle gefunden).\n\nXBPS hat nichts dazu gesagt. Prüfen Sie die Paketquellen in "
                   "/etc/xbps.d und führen Sie in einem Terminal xbps-install -S aus",
                   "no usable repository was found).\n\nXBPS said nothing about it. Check the repositories in /etc/xbps.d "
                   "and run xbps-install -S in a terminal"),
        fails_with(failing(named("CorruptIndex"), 1,
                           "ERROR: failed to open repodata: /var/db/xbps/https___repo/x86_64-repodata: Invalid argument"),
                   C::index_unreadable, "der Index einer Paketquelle ist beschädigt",
                   "the index of a repository is damaged"),
        fails_with(failing(named("KeyNotImported"), 1,
                           "ERROR: Failed to import pubkey from https://repo.example.org/current: Resource temporarily "
                           "unavailable",
                           {"asks=key"}),
                   C::key_not_imported,
                   "Signaturschlüssel einer Paketquelle ist noch nicht importiert).\n\nXBPS fragt, ob es den Schlüssel "
                   "importieren soll, und Kelvari beantwortet diese Frage nicht. Führen Sie einmal in einem Terminal "
                   "xbps-install -S aus und antworten Sie mit Ja, nachdem Sie den angezeigten Fingerabdruck geprüft "
                   "haben.",
                   "signing key of a repository has not been imported yet).\n\nXBPS asks whether to import the key, "
                   "and Kelvari does not answer that question. Run xbps-install -S once in a terminal and answer yes "
                   "after checking the fingerprint it shows."),
        fails_with(failing(named("AskedToContinueAndAborted"), 0, "", {"asks=continue"}), C::aborted,
                   "konnte nicht installiert werden: XBPS hat nachgefragt und ohne Antwort abgebrochen.",
                   "could not be installed: XBPS asked for confirmation and, given no answer, aborted."),
        fails_with(failing(named("FileOfAnotherPackage"), 17,
                           "ERROR: dosfstools-4.2_1: file `/usr/bin/mkfs.fat' already installed by package "
                           "fatutils-1.0_1\\nTransaction failed!"),
                   C::file_conflict, "eine Datei des Pakets gehört schon einem anderen Paket",
                   "a file of the package already belongs to another package"),
        fails_with(failing(named("DeclaredConflict"), 11,
                           "CONFLICT: dosfstools-4.2_1 conflicts with installed pkg fatutils>=0\\nTransaction aborted "
                           "due to conflicting packages."),
                   C::package_conflict, "Konflikt mit installierten Paketen", "conflicts with installed packages"),
        fails_with(failing(named("MissingDependency"), 19,
                           "MISSING: libfat>=1.0_1\\nTransaction aborted due to unresolved dependencies."),
                   C::missing_dependency, "eine Abhängigkeit fehlt in den Paketquellen",
                   "a dependency is missing from the repositories"),
        fails_with(failing(named("MissingSharedLibrary"), 8,
                           "dosfstools-4.2_1: broken, unresolvable shlib `libfat.so.1'\\nTransaction aborted due to "
                           "unresolved shlibs."),
                   C::missing_library, "Programmbibliothek fehlt", "a shared library it needs is missing"),
        fails_with(failing(named("XbpsMustBeUpdated"), 16,
                           "The 'xbps' package must be updated, please run `xbps-install -u xbps`"),
                   C::xbps_outdated, "(Status 16: zuerst muss die Paketverwaltung aktualisiert werden, mit: xbps-install -u xbps)",
                   "(exit status 16: the package manager must be updated first, with: xbps-install -u xbps)"),
        fails_with(failing(named("PackageNotOnTheServer"), 16,
                           "ERROR: [trans] failed to download `dosfstools-4.2_1.x86_64.xbps.sig2' package from "
                           "`https://repo.example.org/current': Not Found"),
                   C::download_failed, "(Status 16: das Paket oder seine Signatur konnte nicht heruntergeladen werden)",
                   "(exit status 16: the package or its signature could not be downloaded)"),
        fails_with(failing(named("Status16WithoutItsWords"), 16, "ERROR: something else"), C::outdated_or_download,
                   "(Status 16: zuerst muss die Paketverwaltung aktualisiert werden (xbps-install -u xbps), oder ein "
                   "Paket fehlt auf dem Server)",
                   "(exit status 16: the package manager must be updated first (xbps-install -u xbps), or a package "
                   "is missing on the server)"),
        fails_with(failing(named("Status17WithoutItsWords"), 17, "Transaction failed!"), C::conflict_or_download,
                   "gehört schon einem anderen Paket, oder das Herunterladen ist fehlgeschlagen",
                   "already belongs to another package, or a download failed"),
        fails_with(failing(named("ServerUnreachable"), 3,
                           "ERROR: [reposync] failed to fetch file `https://repo.example.org/current/x86_64-repodata': "
                           "Connection refused"),
                   C::server_unreachable, "der Server einer Paketquelle ist nicht erreichbar",
                   "the server of a repository cannot be reached"),
        fails_with(failing(named("ServerUnreachableNeverSynced"), 1,
                           "ERROR: [reposync] failed to fetch file `https://repo.example.org/current/x86_64-repodata': "
                           "Connection refused\\nERROR: Package 'dosfstools' not found in repository pool."),
                   C::server_unreachable, "(Status 1: der Server einer Paketquelle ist nicht erreichbar)",
                   "(exit status 1: the server of a repository cannot be reached)"),
        fails_with(failing(named("ReadOnlyRoot"), 1, "ERROR: failed to lock package database: Read-only file system"),
                   C::read_only, "das Wurzeldateisystem ist nur lesbar eingehängt",
                   "the root filesystem is mounted read-only"),
        fails_with(failing(named("DiskFull"), 28, "insufficient disk space (need 1520KB, got 12KB free)"),
                   C::disk_full, "(Status 28: nicht genug freier Speicherplatz)",
                   "(exit status 28: not enough free disk space)"),
        fails_with(failing(named("DiskFullWithOnlyTransactionFailed"), 28, "Transaction failed!"), C::disk_full,
                   "(Status 28: nicht genug freier Speicherplatz)", "(exit status 28: not enough free disk space)"),
        fails_with(failing(named("DiskFullAfterInstalledSuccessfully"), 28, "",
                           {"stdout=dosfstools-4.2_1: installed successfully.", "leaves=unpacked"}),
                   C::disk_full, "(Status 28: nicht genug freier Speicherplatz).\n\ndosfstools-4.2_1: installed successfully.",
                   "(exit status 28: not enough free disk space).\n\ndosfstools-4.2_1: installed successfully.",
                   "dosfstools\tunpacked\n"),
        fails_with(failing(named("PermissionDenied"), 13,
                           "ERROR: dosfstools-4.2_1: failed to checksum: Permission denied\\nTransaction failed!"),
                   C::permission_denied, "(Status 13: keine Berechtigung)", "(exit status 13: permission denied)"),
        fails_with(failing(named("ChecksumFailed"), 2,
                           "ERROR: dosfstools-4.2_1: failed to checksum: No such file or directory\\nTransaction failed!"),
                   C::checksum_failed, "die Prüfsumme eines Pakets stimmt nicht", "a package failed its checksum"),
        // XBPS's own unpacked package after a 0: it said nothing of the disk filling up.
        fails_with(failing(named("UnpackedAfterStatusZero"), 0, "", {"leaves=unpacked"}), C::left_unpacked,
                   "XBPS hat es nur entpackt, nicht fertig installiert.\n\nBeim nächsten Versuch wird es noch einmal "
                   "installiert.",
                   "XBPS left it unpacked, not fully installed.\n\nThe next attempt installs it again.",
                   "dosfstools\tunpacked\n"),
        fails_with(wanting(named("InstalledWithoutItsProgram"), absent_program), C::program_missing,
                   "das Programm " + absent_program + " wurde danach nicht gefunden",
                   "the program " + absent_program + " was not found afterwards", "dosfstools\n"),
        [] {
          // Built in a lambda that is called at once, because fails_with leaves install_flags at
          // "-Sy" and this row expects another value.
          Situation s = fails_with(wanting(with_state(named("ListedWithoutItsProgramIsInstalledAgain"), "dosfstools\n"),
                                           absent_program),
                                   C::program_missing, "das Programm " + absent_program,
                                   "the program " + absent_program, "dosfstools\n");
          // XBPS lists the package as installed, so a plain -Sy would only answer "already
          // installed" and restore nothing. The absent program makes the installer force the
          // installation, and when it is still absent afterwards the cause is program_missing.
          s.install_flags = "-Syf";
          return s;
        }(),
        succeeds(locked(named("LockedDatabaseIsWaitedFor"), OnWait::free_the_database), "-Sy"),
        fails_with(locked(named("WaitForTheDatabaseCancelled"), OnWait::cancel), C::cancelled,
                   "konnte nicht installiert werden: die Installation wurde abgebrochen, während XBPS auf seine "
                   "Paketdatenbank wartete.",
                   "could not be installed: the installation was cancelled while XBPS waited for its package "
                   "database.")),
    [](const auto& info) { return info.param.name; });

// Asks for the meaning of a bare status, with no words from XBPS to narrow it down. On Linux 2 is
// ENOENT and 28 is ENOSPC, which here become a missing package and a full disk. For 16 the text
// has to name both possibilities, so two parts of it are checked.
TEST(Installer, AStatusAloneMeansWhatItsErrnoValueMeansForXbps) {
  is_english = true;
  EXPECT_EQ(install_status_meaning(2), "not found in the repositories");
  EXPECT_EQ(install_status_meaning(28), "not enough free disk space");
  EXPECT_TRUE(contains(install_status_meaning(16), "xbps-install -u xbps")) << install_status_meaning(16);
  EXPECT_TRUE(contains(install_status_meaning(16), "missing on the server")) << install_status_meaning(16);
  // Status 1 occurs with many different causes in the table above and 42 has no meaning here, so
  // both give an empty text instead of a guess.
  EXPECT_EQ(install_status_meaning(1), "");
  EXPECT_EQ(install_status_meaning(42), "");
  is_english = false;
}

}  // namespace
}  // namespace kelvari::test
