// The boot check's window over a plain parent, in both languages: the summary line in the colour
// of its verdict, a row per line with its verdict and evidence, a mend through the one
// confirmation with its result, the check run again, and every text again after a language
// switch.
#include <gtest/gtest.h>

#include <optional>

#include "boot/boot_check_texts.hpp"
#include "boot/boot_check_window.hpp"
#include "core/texts.hpp"
#include "support/accessibility.hpp"
#include "support/environment.hpp"
#include "support/gui.hpp"
#include "support/loop_device.hpp"
#include "support/private_fstab.hpp"
#include "support/language.hpp"
#include "ui/accessible.hpp"

namespace kelvari::test {
namespace {

// The texts one language case expects, compared literally with what the window shows. The two
// constants below fill it by position, so a new field must go into both at the same place.
// other_summary is the repaired summary in the opposite language, because the test switches
// language at its end.
struct Language {
  bool english;
  std::string stops, fixed, ok_verdict, stop_verdict, add_nofail, added, close, other_summary;
};

// GoogleTest finds this overload through the namespace of Language and prints the parameter by its
// name instead of dumping the bytes of the struct.
void PrintTo(const Language& language, std::ostream* out) { *out << (language.english ? "English" : "German"); }

const Language german{false,
                      "2 Zeilen: 1 Zeile würde den Start anhalten",
                      "2 Zeilen: 1 würde beim Start eingehängt, 1 würde übersprungen",
                      "Würde beim Start eingehängt",
                      "Würde den Start anhalten",
                      "nofail hinzufügen",
                      "nofail eingetragen",
                      "Schließen",
                      "2 lines: 1 would mount at boot, 1 would be skipped"};
const Language english{true,
                       "2 lines: 1 line would stop the boot",
                       "2 lines: 1 would mount at boot, 1 would be skipped",
                       "Would mount at boot",
                       "Would stop the boot",
                       "Add nofail",
                       "nofail added",
                       "Close",
                       "2 Zeilen: 1 würde beim Start eingehängt, 1 würde übersprungen"};

class BootCheckWindowTest : public testing::TestWithParam<Language> {
 protected:
  // The display is asked for before any window is built. The language is set before the test body
  // creates the check window, so its first texts are already in the language of the case.
  void SetUp() override {
    if (!gui_init()) GTEST_SKIP() << "needs a display";
    KELVARI_REQUIRE_ROOT();
    language_.emplace(GetParam().english);
    parent = std::make_unique<Gtk::Window>();
    parent->present();
  }
  // The check window was built with references to the parent and the job layer, so it goes first.
  // After a skip in SetUp this still runs, and resetting the empty pointers does nothing.
  void TearDown() override {
    window.reset();
    jobs.reset();
    parent.reset();
    destroy_toplevels();
    language_.reset();
  }
  std::optional<ScopedLanguage> language_;  // the case's language, German again after it
  // True once a result exists and no run is under way. Both halves matter for the second wait,
  // which follows the mend. The window must already exist.
  bool checked() const { return window->result().has_value() && !window->running(); }

  std::unique_ptr<JobLayer> jobs = std::make_unique<JobLayer>();
  std::unique_ptr<Gtk::Window> parent;
  std::unique_ptr<BootCheckWindow> window;
};

TEST_P(BootCheckWindowTest, ShowsTheVerdictsAndAddsNofailThroughTheConfirmation) {
  const Language& language = GetParam();
  LoopDevice stick(32, "ext4");
  const std::string dir = make_scratch_dir("boot-window");
  // This line names the real file system on the loop device, so it can be mounted. The next one
  // has a UUID meant to match no drive and lacks nofail, which makes it the line that stops the
  // boot.
  const std::string ok_line = "UUID=" + uuid_of(stick.path()) + "  " + dir + "  ext4  defaults  0  2";
  const std::string missing_line = "UUID=0badc0de-0000-4000-8000-00000000beef  " + dir + "/away  ext4  defaults  0  2";
  const std::string content = "# test\n" + ok_line + "\n" + missing_line + "\n";
  PrivateFstab fstab(content);
  BootCheckPaths paths;
  // Points into the scratch directory, where the test creates no such file, so the machine's own
  // crypttab cannot add rows.
  paths.crypttab = dir + "/no-crypttab";

  window = std::make_unique<BootCheckWindow>(*parent, *jobs, paths);
  EXPECT_TRUE(window->get_visible());
  EXPECT_EQ(window->get_transient_for(), parent.get());
  EXPECT_EQ(window->get_title(), language.english ? "Check Boot Entries" : "Startprüfung");
  ASSERT_TRUE(run_until([&] { return checked(); }, 60000));

  EXPECT_EQ(window->summary_label->get_text(), language.stops);
  EXPECT_TRUE(window->summary_label->has_css_class("error"));
  ASSERT_EQ(window->rows().size(), 2u);
  const auto& good = window->rows()[0];
  EXPECT_EQ(good.text->get_text(), ok_line);
  EXPECT_EQ(good.heading->get_text(), language.english ? "/etc/fstab, line 2" : "/etc/fstab, Zeile 2");
  EXPECT_EQ(good.verdict->get_text(), language.ok_verdict);
  EXPECT_TRUE(good.verdict->has_css_class("success"));
  EXPECT_TRUE(good.icon->has_css_class("success"));
  EXPECT_TRUE(good.mends.empty());
  // The evidence: the replayed mount among the findings.
  const BootLine& good_line = window->result()->lines[0];
  // The expected text comes from boot_finding_text itself, so the test asks whether the finding is
  // shown and does not repeat its wording.
  bool shows_replay = false;
  for (auto* label : good.findings)
    shows_replay = shows_replay || label->get_text() == boot_finding_text(good_line, *good_line.find(BootFindingKind::replay_mounted));
  EXPECT_TRUE(shows_replay);
  const auto& bad = window->rows()[1];
  EXPECT_EQ(bad.verdict->get_text(), language.stop_verdict);
  EXPECT_TRUE(bad.verdict->has_css_class("error"));
  EXPECT_TRUE(bad.icon->has_css_class("error"));
  // The record names the mount that tried the good line.
  window->details->set_expanded(true);
  run_until_idle();
  const std::string record = window->details_view->get_buffer()->get_text();
  EXPECT_NE(record.find("mount --all --verbose --fstab"), std::string::npos) << record;
  EXPECT_EQ(unnamed_controls(*window), std::vector<std::string>{});

  Gtk::Button* add_nofail = window->mend_button(1, BootMend::add_nofail);
  ASSERT_NE(add_nofail, nullptr);
  EXPECT_EQ(add_nofail->get_label(), language.add_nofail);
  EXPECT_EQ(accessible_name(*add_nofail), language.add_nofail);
  EXPECT_EQ(tooltip_of(*add_nofail), language.add_nofail + (language.english ? ": /etc/fstab, line 3" : ": /etc/fstab, Zeile 3"));
  click(*add_nofail);
  ASSERT_TRUE(run_until([] { return !alerts().empty(); }));
  // A copy, so it stays usable through the checks and the answer below, whatever later calls to
  // alerts() return.
  const Alert question = alerts().front();
  EXPECT_EQ(question.heading, boot_mend_question(window->result()->lines[1], BootMend::add_nofail, paths).heading);
  EXPECT_NE(question.detail.find(missing_line), std::string::npos);
  EXPECT_EQ(fstab.read(), content) << "nothing changes before the answer";
  answer_alert(question, language.add_nofail);

  // Waits for the heading of the result and not for just any alert, since the question was an
  // alert too.
  ASSERT_TRUE(run_until([&] {
    for (const auto& alert : alerts())
      if (alert.heading == language.added) return true;
    return false;
  }, 30000));
  // Only the options field differs: defaults becomes defaults,nofail, while the spacing and the
  // other fields stay as written.
  const std::string fixed_line = "UUID=0badc0de-0000-4000-8000-00000000beef  " + dir + "/away  ext4  defaults,nofail  0  2";
  EXPECT_EQ(fstab.read(), "# test\n" + ok_line + "\n" + fixed_line + "\n");
  for (const auto& alert : alerts())
    if (alert.heading == language.added) {
      EXPECT_NE(alert.detail.find(fixed_line), std::string::npos) << alert.detail;
      answer_alert(alert, language.close);
    }
  // The mend is followed by a new check, so the wait covers both its end and the closing of the
  // result.
  ASSERT_TRUE(run_until([&] { return checked() && alerts().empty(); }, 60000));
  EXPECT_EQ(window->summary_label->get_text(), language.fixed);
  EXPECT_TRUE(window->summary_label->has_css_class("success"));
  // The label was in the error style before the mend, so the old class has to be removed as well
  // as the new one added.
  EXPECT_FALSE(window->summary_label->has_css_class("error"));
  EXPECT_EQ(window->mend_button(1, BootMend::add_nofail), nullptr);

  // The same window is kept and relabelled: the English case now expects "2 Zeilen: 1 würde beim
  // Start eingehängt, 1 würde übersprungen", with no new check awaited.
  language_->choose_english(!language.english);
  window->relabel();
  EXPECT_EQ(window->summary_label->get_text(), language.other_summary);
  EXPECT_EQ(window->get_title(), language.english ? "Startprüfung" : "Check Boot Entries");
  EXPECT_EQ(unnamed_controls(*window), std::vector<std::string>{});
  click(*window->close_button);
  EXPECT_FALSE(window->get_visible());
}

INSTANTIATE_TEST_SUITE_P(Languages, BootCheckWindowTest, testing::Values(german, english),
                         [](const testing::TestParamInfo<Language>& info) {
                           // Becomes the suffix of the test's name, as in
                           // Languages/BootCheckWindowTest, and so must be unique and free of
                           // spaces.
                           return std::string(info.param.english ? "English" : "German");
                         });

}  // namespace
}  // namespace kelvari::test
