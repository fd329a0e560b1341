// Writing an image from the main window: the real write onto a loop device of the test, the
// fallback and the failure of dd, the progress window while the worker runs, and what the
// window looks like once the write has ended.
#include <gtest/gtest.h>

#include "core/command.hpp"
#include "core/texts.hpp"
#include "flash/flash_progress_window.hpp"
#include "support/environment.hpp"
#include "support/flash_gui.hpp"
#include "support/flash_images.hpp"
#include "support/gui.hpp"
#include "support/loop_device.hpp"
#include "support/stand_ins.hpp"

namespace kelvari::test {
namespace {

class FlashWrite : public GuiTest {
 protected:
  void SetUp() override {
    if (!running_as_root() || !in_private_mount_namespace())
      GTEST_SKIP() << "needs root and a private mount namespace (run it in tools/dev)";
    GuiTest::SetUp();
    if (!IsSkipped()) show_usb_page(window());
  }

  // An image of random bytes under a hostile name.
  std::string make_image(std::size_t size = 6 << 20) {
    image_dir = make_scratch_dir("images");
    const std::string path = image_dir + "/" + hostile_image_name();
    image_data = random_bytes(size, 5);
    write_file(path, image_data);
    return path;
  }

  // Adds a marker row to the drive list; it is gone once the list was rebuilt.
  Gtk::Widget* mark_drive_list() {
    auto marker = Gtk::make_managed<Gtk::ListBoxRow>();
    window().drive_list.append(*marker);
    return marker;
  }
  bool drive_list_holds(Gtk::Widget* widget) {
    for (auto* w : descendants(window().drive_list))
      if (w == widget) return true;
    return false;
  }

  bool wait_for_result() { return run_until([] { return !alerts().empty(); }, 120000); }

  static std::vector<FlashProgressWindow*> progress_windows() {
    std::vector<FlashProgressWindow*> found;
    for (auto* w : Gtk::Window::list_toplevels())
      if (auto* p = dynamic_cast<FlashProgressWindow*>(w)) found.push_back(p);
    return found;
  }

  std::string image_dir;
  std::string image_data;
};

// The real thing: an ISO made by xorriso under a hostile name, chosen in the file dialog and
// written by the real umount, wipefs, dd and sync.
TEST_F(FlashWrite, WritesTheChosenImageByteForByteAndRebuildsBothLists) {
  KELVARI_REQUIRE_TOOL("xorriso");
  LoopDevice loop(32);
  const std::string tree = make_scratch_dir("tree");
  write_file(tree + "/payload.bin", random_bytes(5 << 20, 9));
  image_dir = make_scratch_dir("images");
  const std::string image = image_dir + "/" + hostile_image_name();
  ASSERT_EQ(sh(Command("xorriso").arg("-as").arg("mkisofs").arg("-V").arg("KELVARI_TEST").arg("-o").arg(image)
                   .arg(tree).discard_output().str()),
            0);
  const std::string iso = read_file(image);
  ASSERT_GT(iso.size(), 5u << 20);

  choose_image(window(), image);
  EXPECT_EQ(window().iso_label->get_text(), image);
  choose_own_target(window(), loop);
  ASSERT_TRUE(window().flash_button->is_sensitive());
  Gtk::Widget* marker = mark_drive_list();

  click(*window().flash_button);
  ASSERT_TRUE(wait_for_result()) << "the write did not end";

  auto shown = alerts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].heading, "Erfolgreich!");
  EXPECT_EQ(shown[0].detail, "");
  EXPECT_TRUE(loop.read_start(iso.size()) == iso) << "the device does not hold the image";
  EXPECT_FALSE(file_exists(image_dir + "/marker")) << "a part of the image path ran as a command";

  EXPECT_EQ(window().progress_window, nullptr);
  EXPECT_TRUE(progress_windows().empty());
  EXPECT_FALSE(window().flash_spinner->get_spinning());
  EXPECT_FALSE(drive_list_holds(marker)) << "the drive list was not rebuilt";
  for (const auto& entry : combo_entries(*window().usb_combo))
    EXPECT_NE(entry.first, loop.path()) << "the target list was not rebuilt";
  EXPECT_EQ(window().usb_combo->get_active_row_number(), -1);
  EXPECT_FALSE(window().flash_button->is_sensitive());
  EXPECT_EQ(window().flash_button->get_label(), "ISO auf Stick schreiben");
  EXPECT_EQ(window().iso_path, image) << "the image stays chosen";

  // Gone for good: nothing brings the progress window back.
  const auto later = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
  run_until([&] { return std::chrono::steady_clock::now() > later; });
  EXPECT_TRUE(progress_windows().empty());

  choose_own_target(window(), loop);
  EXPECT_TRUE(window().flash_button->is_sensitive()) << "choosing a drive again allows the next write";
}

// dd behaviours forced with a stand-in; umount, wipefs and sync are the real tools, recorded.
struct DdCase {
  const char* name;
  const char* dd_body;
  std::size_t dd_runs;
  bool succeeds;
};
void PrintTo(const DdCase& c, std::ostream* out) { *out << c.name; }

const char* const real_dd = "PATH=$REAL_PATH exec dd \"$@\"";
const char* const rejects_progress =
    "for a in \"$@\"; do [ \"$a\" = status=progress ] && { echo \"dd: invalid status level: 'progress'\" >&2; exit 1; }; done\n"
    "PATH=$REAL_PATH exec dd \"$@\"";

class FlashOutcome : public FlashWrite, public testing::WithParamInterface<std::tuple<DdCase, bool>> {};

TEST_P(FlashOutcome, LastDdDecidesTheResultShownInTheLanguageInForce) {
  const auto& [c, english] = GetParam();
  if (english) activate_action(window(), "lang_en");
  LoopDevice loop(16);
  const std::string image = make_image();
  StandIns stand_ins;
  for (const char* tool : {"umount", "wipefs", "sync"}) stand_ins.pass_through(tool);
  stand_ins.script("dd", c.dd_body);

  take_image(window(), image);
  choose_own_target(window(), loop);
  click(*window().flash_button);
  ASSERT_TRUE(wait_for_result());

  std::vector<std::string> expected = {"umount", "wipefs", "dd"};
  if (c.dd_runs == 2) expected.push_back("dd");
  expected.push_back("sync");
  EXPECT_EQ(stand_ins.sequence(), expected);
  const auto dd = stand_ins.calls("dd");
  ASSERT_EQ(dd.size(), c.dd_runs);
  const std::string in = "if=" + image, out = "of=" + loop.path();
  EXPECT_EQ(dd[0].args, (std::vector<std::string>{in, out, "bs=4M", "status=progress", "conv=fsync"}));
  if (c.dd_runs == 2) {
    EXPECT_EQ(dd[1].args, (std::vector<std::string>{in, out, "bs=4M", "conv=fsync"}));
  }
  EXPECT_EQ(stand_ins.calls("wipefs")[0].args, (std::vector<std::string>{"-a", loop.path()}));

  auto shown = alerts();
  ASSERT_EQ(shown.size(), 1u);
  const std::string heading = c.succeeds ? (english ? "Success!" : "Erfolgreich!") : (english ? "Error!" : "Fehler!");
  EXPECT_EQ(shown[0].heading, heading);
  if (c.succeeds) {
    EXPECT_TRUE(loop.read_start(image_data.size()) == image_data);
  }
  EXPECT_EQ(window().flash_button->get_label(), english ? "Write ISO to USB" : "ISO auf Stick schreiben");
  EXPECT_EQ(window().progress_window, nullptr);
  EXPECT_FALSE(window().flash_spinner->get_spinning());
}

INSTANTIATE_TEST_SUITE_P(
    Dd, FlashOutcome,
    testing::Combine(testing::Values(DdCase{"FirstWriteSucceeds", real_dd, 1, true},
                                     DdCase{"ProgressRejectedThenPlainWriteSucceeds", rejects_progress, 2, true},
                                     DdCase{"BothWritesFail", "exit 1", 2, false}),
                     testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "English" : "German");
    });

// A dd that waits for the test to let it go, so the window can be looked at while it writes.
const std::string gated_dd(const std::string& gate) {
  return "while [ ! -e " + shell_word(gate) + " ]; do sleep 0.05; done\nPATH=$REAL_PATH exec dd \"$@\"";
}

class FlashProgress : public FlashWrite, public testing::WithParamInterface<bool> {};

TEST_P(FlashProgress, ModalUnclosableWindowPulsesWhileTheWorkerWrites) {
  const bool english = GetParam();
  if (english) activate_action(window(), "lang_en");
  LoopDevice loop(16);
  const std::string image = make_image();
  const std::string gate = make_scratch_dir("gate") + "/open";
  StandIns stand_ins;
  stand_ins.script("dd", gated_dd(gate));

  take_image(window(), image);
  choose_own_target(window(), loop);
  click(*window().flash_button);

  ASSERT_NE(window().progress_window, nullptr);
  FlashProgressWindow& progress = *window().progress_window;
  EXPECT_TRUE(progress.get_visible());
  EXPECT_EQ(progress.get_title(), english ? "Writing ISO..." : "ISO wird geschrieben...");
  EXPECT_TRUE(progress.get_modal());
  EXPECT_FALSE(progress.get_deletable());
  EXPECT_EQ(progress.get_transient_for(), &window());
  expect_fits_smallest_display(progress);
  const std::string info = english ? "Writing ISO to USB...\nTarget: " + loop.path()
                                   : "Schreibe ISO auf USB...\nZiel: " + loop.path();
  EXPECT_EQ(find_labels(progress, info).size(), 1u);
  const std::string warning = english ? "DO NOT REMOVE!" : "NICHT ENTFERNEN!";
  auto warnings = find_labels(progress, warning);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0]->get_label(), "<span foreground='red'><b>" + warning + "</b></span>");
  ASSERT_NE(progress.progress_bar, nullptr);
  EXPECT_DOUBLE_EQ(progress.progress_bar->get_pulse_step(), 0.1);
  EXPECT_TRUE(progress.pulse_timer.connected());
  EXPECT_TRUE(window().flash_spinner->get_spinning());
  EXPECT_FALSE(window().flash_button->is_sensitive());

  // The interface keeps running while dd works, and the user cannot close the window.
  close_window(progress);
  EXPECT_EQ(window().progress_window.get(), &progress);
  EXPECT_TRUE(progress.get_visible());
  EXPECT_TRUE(alerts().empty());
  sigc::connection timer = progress.pulse_timer;

  write_file(gate, "");
  ASSERT_TRUE(wait_for_result());
  EXPECT_FALSE(timer.connected()) << "the pulse timer outlived its window";
  EXPECT_TRUE(progress_windows().empty());
}

INSTANTIATE_TEST_SUITE_P(Language, FlashProgress, testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "English" : "German"); });

TEST_F(FlashWrite, ATargetThatIsNoBlockDeviceFailsWithoutWritingAFile) {
  // As lsblk gives a device-mapper disk: a name that is no node under /dev.
  const std::string missing = make_scratch_dir("targets") + "/mapper-name";
  const std::string image = make_image();
  StandIns stand_ins;
  stand_ins.pass_through("dd");
  take_image(window(), image);
  window().usb_combo->append(missing, missing + " - 4G crypt");
  window().usb_combo->set_active_id(missing);
  run_until_idle();
  click(*window().flash_button);
  ASSERT_TRUE(wait_for_result());
  ASSERT_EQ(alerts().size(), 1u);
  EXPECT_EQ(alerts()[0].heading, "Fehler!");
  EXPECT_TRUE(stand_ins.calls("dd").empty());
  EXPECT_FALSE(file_exists(missing));
  EXPECT_EQ(window().progress_window, nullptr);
}

TEST_F(FlashWrite, WithoutATargetTheWriteDoesNotStart) {
  StandIns stand_ins;
  stand_ins.add("dd");
  stand_ins.add("umount");
  stand_ins.add("wipefs");
  window().iso_path = make_image();
  ASSERT_EQ(window().usb_combo->get_active_row_number(), -1);
  window().start_flashing();
  const auto later = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  run_until([&] { return std::chrono::steady_clock::now() > later; });
  EXPECT_EQ(window().progress_window, nullptr);
  EXPECT_FALSE(window().flash_spinner->get_spinning());
  EXPECT_TRUE(stand_ins.calls().empty());
  EXPECT_TRUE(alerts().empty());
}

// A write that ends after its main window went away has nothing left to report to.
TEST_F(FlashWrite, WriteEndingAfterTheWindowWentAwayTouchesNothing) {
  LoopDevice loop(16);
  const std::string image = make_image();
  const std::string gate = make_scratch_dir("gate") + "/open";
  StandIns stand_ins;
  stand_ins.script("dd", gated_dd(gate));
  stand_ins.pass_through("sync");
  take_image(window(), image);
  choose_own_target(window(), loop);
  click(*window().flash_button);
  ASSERT_NE(window().progress_window, nullptr);

  window_.reset();
  run_until_idle();
  write_file(gate, "");
  ASSERT_TRUE(run_until([&] { return !stand_ins.calls("sync").empty(); }, 60000));
  const auto later = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  run_until([&] { return std::chrono::steady_clock::now() > later; });
  EXPECT_TRUE(alerts().empty());
  EXPECT_TRUE(progress_windows().empty());
  EXPECT_TRUE(loop.read_start(image_data.size()) == image_data) << "the write itself went on";
}

}  // namespace
}  // namespace kelvari::test
