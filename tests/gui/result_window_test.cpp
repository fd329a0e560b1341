// The window that tells how a job ended: its heading and detail, every step under "Details" in the
// language in force, Copy and Save giving the same text, a failure saying to send it along, and
// Close, Enter and Escape each taking the window away.
#include <gtest/gtest.h>

#include <optional>

#include "core/process.hpp"
#include "core/step_log.hpp"
#include "core/texts.hpp"
#include "support/environment.hpp"
#include "support/gui.hpp"
#include "support/toolkit_leaks.hpp"
#include "support/language.hpp"
#include "ui/result_window.hpp"

namespace kelvari::test {
namespace {

// Runs both tests once in German and once in English on a real result window. The fixture puts the
// language in force before the parent window exists; show_result() opens the result over that
// parent, and the tests read its labels, its steps and report(). The result window counts among
// alerts(), which is how the tests see that it is open or gone. The strings here are the texts
// expected in one language, while in_language() picks the others where they are used.
struct Language {
  bool english;
  std::string copy, save, close, details, failed, help;
};

// googletest finds this by argument-dependent lookup, so it has to stay in Language's namespace;
// without it a failing case would show its parameter as raw bytes.
void PrintTo(const Language& language, std::ostream* out) { *out << (language.english ? "English" : "German"); }

// The strings go to the fields by position: copy, save, close, details, failed, help. All have one
// type, so a swapped pair would still compile.
const Language german{false, "Kopieren", "Speichern…", "Schließen", "Details", "fehlgeschlagen", "speichert die Details"};
const Language english{true, "Copy", "Save…", "Close", "Details", "failed", "save the details"};

// A single label or text view has to hold the whole part; text split over two of them is not
// found.
bool shows_text_containing(Gtk::Widget& root, const std::string& part) {
  for (auto* label : find_all<Gtk::Label>(root))
    if (label->get_text().find(part) != Glib::ustring::npos) return true;
  for (auto* view : find_all<Gtk::TextView>(root))
    if (view->get_buffer()->get_text().find(part) != Glib::ustring::npos) return true;
  return false;
}

class ResultWindowTest : public testing::TestWithParam<Language> {
 protected:
  void SetUp() override {
    if (!gui_init()) GTEST_SKIP() << "needs a display";
    language_.emplace(GetParam().english);
    parent = std::make_unique<Gtk::Window>();
    parent->present();
  }
  // Runs after a skipped SetUp too, with parent and language_ still empty. The language is given
  // up last, after the windows shown in it.
  void TearDown() override {
    parent.reset();
    destroy_toplevels();
    language_.reset();
  }
  std::optional<ScopedLanguage> language_;  // the case's language, German again after it
  // A job's record: a program that fails with its own words, and a step that ran none.
  static StepLog failed_job() {
    StepLog log;
    RunOptions options;
    options.log = &log;
    options.step = [] { return in_language("Dateisystem anlegen", "Create the filesystem"); };
    // After the script, sh takes mkfs as $0 and the label as $1. The script uses neither; they put
    // an argument with spaces on the recorded command line.
    run_program({"sh", "-c", "echo 'mkfs: the label is too long' >&2; exit 1", "mkfs", "label with spaces"}, options);
    // Set after the run, since last() is the entry which that run added.
    log.last().meaning = [] { return in_language("mkfs hat abgelehnt", "mkfs refused"); };
    return log;
  }
  std::unique_ptr<Gtk::Window> parent;
};

TEST_P(ResultWindowTest, DetailsListEveryStepAndCopyAndSaveGiveTheSameText) {
  ResultWindow& result = show_result(*parent, "Heading", "What it means", failed_job(), ResultWindow::Outcome::failure);
  run_until_idle();
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(alerts().front().heading, "Heading");
  EXPECT_EQ(alerts().front().detail, "What it means");
  EXPECT_EQ(result.get_transient_for(), parent.get());
  EXPECT_EQ(result.details().get_label(), GetParam().details);
  EXPECT_EQ(result.copy_button().get_label(), GetParam().copy);
  EXPECT_EQ(result.save_button().get_label(), GetParam().save);
  EXPECT_EQ(result.close_button().get_label(), GetParam().close);
  EXPECT_TRUE(shows_text_containing(result, GetParam().help)) << "a failure says to send the details along";
  result.details().set_expanded(true);
  EXPECT_TRUE(shows_text_containing(result, "   | mkfs: the label is too long")) << "the steps are shown";

  const std::string report = result.report();
  // The command is quoted as for a shell: each ' inside a quoted argument becomes '\'' (its
  // backslash doubled in C++). Plain mkfs needs no quotes, the label with its spaces does.
  for (const std::string& part :
       {std::string("Heading\nWhat it means\n"), "1. " + in_language("Dateisystem anlegen", "Create the filesystem") + " — " + GetParam().failed,
        std::string("$ sh -c 'echo '\\''mkfs: the label is too long'\\'' >&2; exit 1' mkfs 'label with spaces'"),
        in_language("Rückgabewert 1", "exit status 1"), in_language("mkfs hat abgelehnt", "mkfs refused"),
        std::string("   | mkfs: the label is too long")})
    EXPECT_NE(report.find(part), std::string::npos) << part << "\nin:\n" << report;

  click(result.copy_button());
  // No value means no answer yet. A failed read stores an empty string, which ends the wait and
  // then fails the comparison with the report.
  std::optional<std::string> copied;
  result.get_clipboard()->read_text_async([&](const Glib::RefPtr<Gio::AsyncResult>& done) {
    try {
      copied = result.get_clipboard()->read_text_finish(done);
    } catch (const Glib::Error&) {
      copied = "";
    }
  });
  ASSERT_TRUE(run_until([&] { return copied.has_value(); }));
  EXPECT_EQ(*copied, report);

  const std::string saved = make_scratch_dir("saved") + "/details.txt";
  check_leaks_before_file_chooser();
  click(result.save_button());
  ASSERT_TRUE(run_until([] { return file_chooser() != nullptr; })) << "no file chooser";
  choose_in_file_chooser(saved);
  ASSERT_TRUE(run_until([&] { return file_exists(saved); }));
  EXPECT_EQ(read_file(saved), report);
}

TEST_P(ResultWindowTest, CloseEnterAndEscapeEachTakeItAway) {
  for (int way = 0; way < 3; ++way) {
    ResultWindow& result = show_result(*parent, "Done", "", StepLog{}, ResultWindow::Outcome::success);
    run_until_idle();
    // Exactly one also shows that the window of the previous way is gone.
    ASSERT_EQ(alerts().size(), 1u);
    result.details().set_expanded(true);
    EXPECT_TRUE(shows_text_containing(result, in_language("Es lief kein Schritt.", "No step ran.")));
    EXPECT_FALSE(shows_text_containing(result, GetParam().help)) << "a success asks for nothing";
    if (way == 0) click(result.close_button());
    else if (way == 1) press_enter(result);
    else EXPECT_TRUE(press_escape(result));
    // A button pressed from the keyboard answers once its pressed look has shown.
    EXPECT_TRUE(run_until([] { return alerts().empty(); })) << "way " << way;
  }
}

// googletest allows only letters, digits and underscores in these names, and each must be unique
// within the suite.
INSTANTIATE_TEST_SUITE_P(Languages, ResultWindowTest, testing::Values(german, english),
                         [](const testing::TestParamInfo<Language>& info) {
                           return info.param.english ? "English" : "German";
                         });

}  // namespace
}  // namespace kelvari::test
