// The check and repair window over a real main window: the checker's lines appear while it still
// runs in the job's progress window, which cannot be closed meanwhile; then the result window
// with the verdict, the tool's lines and the whole record under Details; and a repair runs only
// once the user has said yes.
#include <gtest/gtest.h>

#include <algorithm>

#include "check/check_texts.hpp"
#include "check/check_window.hpp"
#include "core/process.hpp"
#include "core/texts.hpp"
#include "support/accessibility.hpp"
#include "support/environment.hpp"
#include "support/gui.hpp"
#include "support/loop_device.hpp"
#include "support/result_details.hpp"
#include "support/shell_command.hpp"
#include "support/stand_ins.hpp"
#include "ui/result_window.hpp"

namespace kelvari::test {
namespace {

// Gives each test a fresh ext4 loop device and a job layer, and open() builds the window under
// test on both. The usual order is open(), then answer_alert() in repair mode, then
// result_window(), which waits for the end of the checker. Only then are delivered and the final
// output worth comparing.
class CheckWindowTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // A skip in GuiTest::SetUp() only leaves that function, so without this return the lines below
    // would run in a test that is already skipped.
    if (IsSkipped()) return;
    KELVARI_REQUIRE_ROOT();
    KELVARI_REQUIRE_TOOL("e2fsck");
    loop = std::make_unique<LoopDevice>(32, "ext4");
  }
  void TearDown() override {
    // The check window was built on the main window and on *jobs, so it has to go before both.
    // Left to the member destructors, it would outlive GuiTest::TearDown().
    check_window.reset();
    jobs.reset();
    GuiTest::TearDown();
  }
  std::string output() const {
    auto buffer = check_window->output_view->get_buffer();
    return buffer->get_text();
  }
  // The callback keeps the verdict alone and writes it through this, so the window must not
  // outlive the fixture.
  void open(CheckMode mode) {
    check_window = std::make_unique<CheckWindow>(window(), *jobs, loop->path(), "ext4", mode,
                                                 [this](const CheckResult& result) { delivered = result.verdict; });
  }
  // The result window the check opened, once the checker has ended.
  ResultWindow* result_window() {
    // Null stands for two failures, a checker that did not end in time and an end without a result
    // window. Callers therefore assert on the pointer before they use it.
    if (!run_until([&] { return check_window->result().has_value(); }, 60000)) return nullptr;
    for (const auto& alert : alerts())
      if (auto* result = dynamic_cast<ResultWindow*>(alert.window)) return result;
    return nullptr;
  }

  std::unique_ptr<JobLayer> jobs = std::make_unique<JobLayer>();
  std::unique_ptr<LoopDevice> loop;
  std::unique_ptr<CheckWindow> check_window;
  // Stays empty until the callback has run. An empty optional equals no verdict, so comparing it
  // with one also proves that the callback came.
  std::optional<CheckVerdict> delivered;
};

TEST_F(CheckWindowTest, ShowsTheCheckersLinesWhileItRunsAndTheVerdictAfterwards) {
  const std::string go_on = make_scratch_dir("gate") + "/go";
  StandIns tools;
  tools.script("e2fsck", "echo 'Pass 1: Checking inodes, blocks, and sizes'\n"
                         "while [ ! -e " + shell_word(go_on) + " ]; do sleep 0.05; done\n"
                         "echo 'Pass 5: Checking group summary information'; exit 0");
  open(CheckMode::check);
  EXPECT_TRUE(check_window->get_visible());
  EXPECT_EQ(check_window->get_transient_for(), &window());
  ASSERT_TRUE(run_until([&] { return output().find("Pass 1") != std::string::npos; }, 30000));
  EXPECT_TRUE(check_window->running());
  EXPECT_EQ(unnamed_controls(*check_window), std::vector<std::string>{});
  close_window(*check_window);
  run_until_idle();
  EXPECT_TRUE(check_window->get_visible()) << "not closed while the checker runs";
  EXPECT_TRUE(alerts().empty()) << "no result before the checker has ended";

  write_file(go_on, "");
  ResultWindow* result = result_window();
  ASSERT_NE(result, nullptr) << "no result window";
  EXPECT_EQ(delivered, CheckVerdict::clean);
  EXPECT_FALSE(check_window->get_visible()) << "the result takes the progress window's place";
  // The progress window is hidden by now but still owned by check_window, so its text can be read.
  EXPECT_NE(output().find("Pass 5"), std::string::npos) << "the last line came before the result";
  EXPECT_EQ(result->get_transient_for(), &window());
  EXPECT_EQ(result->heading(), "Keine Fehler gefunden");
  EXPECT_TRUE(result->heading_label().has_css_class("success"));
  EXPECT_NE(result->detail().find("e2fsck -f -n " + loop->path()), std::string::npos);
  EXPECT_NE(result->detail().find("Status 0: keine Fehler"), std::string::npos);
  EXPECT_EQ(unnamed_controls(*result), std::vector<std::string>{});
  click(result->close_button());
  EXPECT_TRUE(run_until([] { return alerts().empty(); }));
}

TEST_F(CheckWindowTest, ASuccessfulCheckShowsEveryCommandWithItsStatusAndOutputUnderDetails) {
  is_english = true;
  write_file(xbps_state_file(), "e2fsprogs\n");
  open(CheckMode::check);
  ResultWindow* result = result_window();
  ASSERT_NE(result, nullptr) << "no result window";
  EXPECT_EQ(result->heading(), "No errors found");
  const StepLog& log = result->log();
  // The checker must be the last program run: the lines below take steps().back() for it.
  EXPECT_EQ(programs_run(log), (std::vector<std::string>{"xbps-query", "e2fsck"}));
  const Step& checker = log.steps().back();
  EXPECT_EQ(checker.command.back(), loop->path());
  EXPECT_EQ(checker.status, 0);
  EXPECT_TRUE(checker.ok);
  ASSERT_TRUE(checker.meaning);
  EXPECT_EQ(checker.meaning(), "no errors");
  EXPECT_NE(std::find(checker.output.begin(), checker.output.end(), "Pass 1: Checking inodes, blocks, and sizes"),
            checker.output.end());
  EXPECT_NE(result->report().find("   no errors\n"), std::string::npos) << result->report();
  expect_details_report_every_command(*result);
}

TEST_F(CheckWindowTest, ARepairAsksFirstAndCancelRunsNothing) {
  is_english = true;
  StandIns tools;
  tools.add("e2fsck");
  open(CheckMode::repair);
  ASSERT_TRUE(run_until([] { return !alerts().empty(); }));
  const Alert question = alerts().front();
  EXPECT_EQ(question.heading, repair_question(loop->path(), "ext4").heading);
  EXPECT_FALSE(check_window->get_visible());
  answer_alert(question, "Cancel");
  // Lets everything the answer set off be handled first; otherwise the checks below could pass
  // merely because nothing had happened yet.
  run_until_idle();
  EXPECT_FALSE(check_window->get_visible());
  EXPECT_FALSE(check_window->running());
  EXPECT_TRUE(tools.calls("e2fsck").empty());
}

TEST_F(CheckWindowTest, AConfirmedRepairFixesTheDamageAndSaysSo) {
  KELVARI_REQUIRE_TOOL("debugfs");
  require_own_device(loop->path());
  // Makes real damage in two steps: a directory is created, then its inode is marked free while
  // the entry still points to it. e2fsck can correct that, and its exit status 1 means errors
  // corrected.
  ASSERT_TRUE(run_quietly({"debugfs", "-w", "-R", "mkdir lost", loop->path()}).ok());
  ASSERT_TRUE(run_quietly({"debugfs", "-w", "-R", "freei lost", loop->path()}).ok());
  is_english = true;
  open(CheckMode::repair);
  ASSERT_TRUE(run_until([] { return !alerts().empty(); }));
  answer_alert(alerts().front(), "Repair");
  ResultWindow* result = result_window();
  ASSERT_NE(result, nullptr) << "no result window";
  EXPECT_EQ(result->heading(), "Errors repaired");
  EXPECT_NE(result->detail().find("Exit status 1: errors were corrected"), std::string::npos) << result->detail();
  EXPECT_EQ(delivered, CheckVerdict::errors_repaired);
  // Checks again without the window, to see that the filesystem itself is sound and not only
  // reported as repaired.
  EXPECT_EQ(check_filesystem(loop->path(), "ext4", CheckMode::check).verdict, CheckVerdict::clean);
}

}  // namespace
}  // namespace kelvari::test
