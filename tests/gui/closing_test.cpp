// Closing the main window while a format or an image write runs: the end of the process would
// end its worker halfway, so the close is refused with the reason until the work is done.
#include <gtest/gtest.h>

#include <functional>

#include "support/shell_command.hpp"
#include "core/jobs.hpp"
#include "core/texts.hpp"
#include "format/format_window.hpp"
#include "inventory/identity.hpp"
#include "support/environment.hpp"
#include "support/flash_images.hpp"
#include "support/format_checks.hpp"
#include "support/gui.hpp"
#include "support/loop_device.hpp"
#include "support/stand_ins.hpp"

namespace kelvari::test {
namespace {

class Closing : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    if (IsSkipped()) return;
    KELVARI_REQUIRE_ROOT();
  }
};

struct Job {
  const char* name;
  bool english;
  std::string held_tool;  // the job waits in its call of this tool until the test lets it go
  std::function<void(KelvariWindow&, const LoopDevice&)> start;
  std::function<bool(const LoopDevice&)> went_through;  // the device holds what the job made
};

TEST_F(Closing, TheWindowStaysWhileAFormatOrAWriteRunsAndClosesOnceItIsDone) {
  KELVARI_REQUIRE_TOOL("mkfs.ext4");
  const std::string image = make_scratch_dir("image") + "/void.iso";
  const std::string image_data = random_bytes(4 << 20, 5);
  write_file(image, image_data);
  const std::vector<Job> jobs = {
      {"format", false, "mkfs.ext4",
       [](KelvariWindow& w, const LoopDevice& loop) {
         open_format_window_and_wait(w, loop.path());
         w.disks().format_window()->choose_filesystem("ext4");
         w.disks().format_window()->perform_format();
       },
       [](const LoopDevice& loop) { return probe_filesystem(loop.path()).type == "ext4"; }},
      {"image write", true, "umount",
       [&](KelvariWindow& w, const LoopDevice& loop) { w.usb().start_confirmed_write(image, loop.path(), read_device_identity(loop.path())); },
       [&](const LoopDevice& loop) { return loop.read_start(image_data.size()) == image_data; }},
  };
  for (const Job& job : jobs) {
    SCOPED_TRACE(job.name);
    is_english = job.english;
    LoopDevice loop(32);
    const std::string gate = make_scratch_dir("gate") + "/open";
    StandIns tools;
    tools.script(job.held_tool, "while [ ! -e " + shell_word(gate) + " ]; do sleep 0.05; done\nPATH=$REAL_PATH exec " +
                                    job.held_tool + " \"$@\"");
    job.start(window(), loop);
    // A write starts once the drive has been read again.
    ASSERT_TRUE(run_until([&] { return window().jobs().holding(); }));

    close_window(window());
    EXPECT_TRUE(window().get_visible());
    const Alert* refusal = nullptr;
    const auto shown = alerts();
    for (const auto& a : shown)
      if (a.heading == (job.english ? "Work is still running" : "Die Arbeit läuft noch")) refusal = &a;
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->detail,
              job.english ? "A format, write or mount has not finished yet; stopping it would leave the drive half "
                            "done. The window can be closed once the work is done."
                          : "Ein Formatieren, Schreiben oder Einhängen ist noch nicht fertig; es abzubrechen, ließe "
                            "das Laufwerk halb bearbeitet zurück. Das Fenster kann geschlossen werden, sobald die "
                            "Arbeit beendet ist.");
    close_window(*refusal->window);

    write_file(gate, "");
    ASSERT_TRUE(run_until([&] { return !window().jobs().holding(); }, 120000)) << "the job did not end";
    run_until_idle();
    EXPECT_TRUE(job.went_through(loop));
    for (const auto& a : alerts()) close_window(*a.window);
    close_window(window());
    EXPECT_FALSE(window().get_visible());
    open_window();
  }
}

}  // namespace
}  // namespace kelvari::test
