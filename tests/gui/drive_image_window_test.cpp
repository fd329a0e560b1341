// The "Save Drive as Image…" window: its texts in the language it opened in, the names a screen
// reader gives its controls, the system disk offered only when asked for (with the warning),
// a loop device saved through the job layer with the result and its record shown, and the
// progress window's Stop.
#include <gtest/gtest.h>

#include <optional>
#include <fcntl.h>
#include <unistd.h>

#include "core/jobs.hpp"
#include "core/texts.hpp"
#include "flash/drive_image_progress_window.hpp"
#include "flash/drive_image_window.hpp"
#include "support/accessibility.hpp"
#include "support/environment.hpp"
#include "support/flash_images.hpp"
#include "support/gui.hpp"
#include "support/loop_device.hpp"
#include "support/language.hpp"
#include "ui/result_window.hpp"

namespace kelvari::test {
namespace {

// Works the window that saves a drive as an image through its real widgets, first with invented
// drive entries, then with loop devices whose bytes the case wrote itself. A case hands its drives
// to open(), picks controls by type, order or label, and presses them. Where a job is started, it
// waits for running() to turn false and then reads the outcome from alerts() and from the file.
// The window is built on the fixture's parent and job layer, so SetUp makes these before open()
// can run, and drive_choice() and offered() need an opened window.
class DriveImageWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, so without a display the members below stay empty. TearDown
    // still runs then, and its resets do nothing on empty holders.
    if (!gui_init()) GTEST_SKIP() << "needs a display";
    language_.emplace(false);
    parent = std::make_unique<Gtk::Window>();
    jobs = std::make_unique<JobLayer>();
  }
  void TearDown() override {
    // The window goes first because it was given references to the job layer and the parent; the
    // language goes last, once the toplevels are destroyed.
    window.reset();
    jobs.reset();
    parent.reset();
    destroy_toplevels();
    language_.reset();
  }
  std::optional<ScopedLanguage> language_;  // the case's language, German again after it
  // A second call destroys the earlier window, so a reference returned before is good only until
  // the next open() or TearDown.
  DriveImageWindow& open(std::vector<DriveImageChoice> drives) {
    window = std::make_unique<DriveImageWindow>(*parent, *jobs, std::move(drives));
    window->present();
    run_until_idle();
    return *window;
  }
  // Relies on the order of the drop-downs: the drive comes first, the file format second.
  Gtk::DropDown& drive_choice() { return *find_all<Gtk::DropDown>(*window).front(); }
  std::vector<std::string> offered() {
    std::vector<std::string> texts;
    // With a model that is no string list the cast gives null, the loop ends at once and the
    // result is empty, so the caller's comparison fails instead of crashing.
    auto list = std::dynamic_pointer_cast<Gtk::StringList>(drive_choice().get_model());
    for (guint i = 0; list && i < list->get_n_items(); ++i) texts.push_back(list->get_string(i));
    return texts;
  }

  std::unique_ptr<Gtk::Window> parent;
  std::unique_ptr<JobLayer> jobs;
  std::unique_ptr<DriveImageWindow> window;
};

TEST_F(DriveImageWindowTest, OffersTheSystemDriveOnlyWhenAskedAndWarnsAboutIt) {
  // The third field marks a system drive: the entry with true is held back until the box is
  // ticked, then listed with " (Systemlaufwerk)" after its text.
  DriveImageWindow& w = open({{"/dev/sdz", "/dev/sdz (Stick, 8 GB)", false}, {"/dev/nvme9n1", "/dev/nvme9n1 (SSD)", true}});
  EXPECT_EQ(w.get_title(), "Laufwerk als Abbild speichern…");
  EXPECT_EQ(offered(), std::vector<std::string>{"/dev/sdz (Stick, 8 GB)"});
  auto ticks = find_all<Gtk::CheckButton>(w);
  Gtk::CheckButton* offer = nullptr;
  for (auto* tick : ticks)
    if (shown_label(*tick) == "Systemlaufwerk anbieten") offer = tick;
  ASSERT_NE(offer, nullptr);
  EXPECT_TRUE(unnamed_controls(w).empty()) << ::testing::PrintToString(unnamed_controls(w));
  offer->set_active(true);
  run_until_idle();
  EXPECT_EQ(offered(), (std::vector<std::string>{"/dev/sdz (Stick, 8 GB)", "/dev/nvme9n1 (SSD) (Systemlaufwerk)"}));
  bool warned = false;
  // Only a visible label counts, so a warning that is built but kept hidden does not pass.
  for (auto* l : find_all<Gtk::Label>(w))
    if (l->get_visible() && l->has_css_class("warning") && l->get_text().find("kein einheitlicher Stand") != std::string::npos)
      warned = true;
  EXPECT_TRUE(warned);
  // Nothing to start without a file.
  drive_choice().set_selected(0);
  EXPECT_FALSE(button(w, "Speichern").get_sensitive());
  // The name is given without an ending; the format selected at opening adds its own, so
  // "/backup/stick" becomes "/backup/stick.img".
  w.choose_file("/backup/stick");
  EXPECT_TRUE(button(w, "Speichern").get_sensitive());
  EXPECT_EQ(w.chosen_file(), "/backup/stick.img");
  EXPECT_EQ(w.chosen_drive(), "/dev/sdz");
}

TEST_F(DriveImageWindowTest, SpeaksEnglishWhenOpenedInEnglish) {
  // Must stand before open(), as the window takes its texts from the language in force when it
  // opens.
  ScopedLanguage language(true);
  DriveImageWindow& w = open({{"/dev/sdz", "/dev/sdz", false}});
  EXPECT_EQ(w.get_title(), "Save Drive as Image…");
  button(w, "Save");
  button(w, "Choose File…");
  EXPECT_TRUE(unnamed_controls(w).empty()) << ::testing::PrintToString(unnamed_controls(w));
}

TEST_F(DriveImageWindowTest, SavesALoopDeviceAndShowsTheResult) {
  KELVARI_REQUIRE_ROOT();
  LoopDevice loop(8);
  require_own_device(loop.path());
  // 8 << 20 is 8388608 bytes, which fills the 8 MiB device; the report is checked for the same
  // number below.
  const std::string data = image_like_bytes(8 << 20, 4);
  {
    const int fd = ::open(loop.path().c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, data.data(), data.size(), 0), static_cast<ssize_t>(data.size()));
    ::fsync(fd);
    ::close(fd);
  }
  DriveImageWindow& w = open({{loop.path(), loop.path(), false}});
  drive_choice().set_selected(0);
  const std::string file = make_scratch_dir("saved") + "/stick";
  auto formats = find_all<Gtk::DropDown>(w);
  // Guards formats[1] below, and fails if the window gains or loses a drop-down.
  ASSERT_EQ(formats.size(), 2u);
  formats[1]->set_selected(2);  // .img.zst
  w.choose_file(file);
  EXPECT_EQ(w.chosen_file(), file + ".img.zst");
  click(button(w, "Speichern"));
  ASSERT_TRUE(run_until([&] { return !w.running(); }, 60000));
  EXPECT_EQ(jobs->running(), 0u);
  // Awaited separately, so the case does not depend on the alert being up the moment running()
  // turns false.
  ASSERT_TRUE(run_until([] { return !alerts().empty(); }));
  EXPECT_EQ(alerts().back().heading, "Gespeichert");
  EXPECT_NE(alerts().back().detail.find(file + ".img.zst"), std::string::npos) << alerts().back().detail;
  EXPECT_TRUE(file_exists(file + ".img.zst"));
  // The result window's record: each step and what it did.
  auto* result = dynamic_cast<ResultWindow*>(alerts().back().window);
  ASSERT_NE(result, nullptr);
  const std::string report = result->report();
  // The parts are searched for one by one, so their order in the report is not checked. The bare
  // literals are wrapped in std::string because the braced list needs a single element type.
  for (const std::string& part :
       {"Laufwerk öffnen: " + loop.path() + " — erledigt", std::string("   8.0 MiB (8388608 Bytes)\n"),
        "Ort der Datei prüfen: " + file + ".img.zst — erledigt", std::string("Laufwerk in die Datei lesen (.img.zst) — erledigt"),
        std::string("8.0 MiB (8388608 Bytes) gelesen, "), std::string("Datei auf ihren Datenträger schreiben — erledigt"),
        std::string("Datei mit dem Laufwerk vergleichen — erledigt"), std::string("8.0 MiB (8388608 Bytes) verglichen, gleich")})
    EXPECT_NE(report.find(part), std::string::npos) << part << "\nin:\n" << report;
  EXPECT_TRUE(button(w, "Speichern").get_sensitive()) << "a second image can be saved";
}

// While a drive is read, its progress window shows how far, and Stop ends the job: the
// incomplete file goes, and the window is ready for another try.
TEST_F(DriveImageWindowTest, StopInTheProgressWindowEndsTheJobAndRemovesTheFile) {
  KELVARI_REQUIRE_ROOT();
  // Random bytes compress slowly: xz takes seconds over them, long enough to press Stop.
  LoopDevice loop(48);
  require_own_device(loop.path());
  {
    const std::string data = random_bytes(48 << 20, 8);
    const int fd = ::open(loop.path().c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, data.data(), data.size(), 0), static_cast<ssize_t>(data.size()));
    ::fsync(fd);
    ::close(fd);
  }
  DriveImageWindow& w = open({{loop.path(), loop.path(), false}});
  drive_choice().set_selected(0);
  find_all<Gtk::DropDown>(w)[1]->set_selected(1);  // .img.xz
  const std::string file = make_scratch_dir("saved") + "/stick";
  w.choose_file(file);
  click(button(w, "Speichern"));
  ASSERT_NE(w.progress_window(), nullptr);
  // Good only while the job runs: once it has ended, progress_window() is null and this reference
  // must not be used.
  DriveImageProgressWindow& progress = *w.progress_window();
  EXPECT_TRUE(progress.get_modal());
  EXPECT_EQ(progress.get_transient_for(), &w);
  // Waits until reading has begun, so that Stop meets a job in the middle of its work.
  ASSERT_TRUE(run_until([&] { return progress.progress_bar->get_fraction() > 0; }, 30000)) << "no progress shown";
  EXPECT_EQ(progress.step_label->get_text(), "Lese Laufwerk…");
  EXPECT_EQ(progress.stop_button().get_label(), "Abbrechen");
  close_window(progress);
  EXPECT_TRUE(progress.get_visible()) << "the progress window closed while the job runs";

  click(progress.stop_button());
  const auto stopped = std::chrono::steady_clock::now();
  // The wait is far longer than the 5 s allowed below, so a slow stop still finishes and is
  // reported by that limit, and the later checks run too.
  ASSERT_TRUE(run_until([&] { return !w.running(); }, 60000));
  // Also when the encoder still works on what it was given.
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(5)) << "the stop was kept waiting";
  EXPECT_EQ(w.progress_window(), nullptr);
  ASSERT_TRUE(run_until([] { return !alerts().empty(); }));
  EXPECT_EQ(alerts().back().heading, "Fehler beim Speichern");
  EXPECT_EQ(alerts().back().detail, "Abgebrochen; die unvollständige Datei wurde entfernt.");
  auto* result = dynamic_cast<ResultWindow*>(alerts().back().window);
  ASSERT_NE(result, nullptr);
  // A stopped job is recorded as a failed step, here the reading one, not as a step left out.
  EXPECT_NE(result->report().find("Laufwerk in die Datei lesen (.img.xz) — fehlgeschlagen"), std::string::npos)
      << result->report();
  EXPECT_FALSE(file_exists(file + ".img.xz"));
  EXPECT_TRUE(button(w, "Speichern").get_sensitive());
}

}  // namespace
}  // namespace kelvari::test
