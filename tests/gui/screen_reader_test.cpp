// A screen reader reading the window through the accessibility bus while the program works: an
// AT-SPI client walks the whole accessible tree again and again (every window, every child,
// with names, states and actions) during a format, an image write, an Apply, an Unmount and a
// language switch. Windows come and go and rows are rebuilt under the walk; the program must
// neither crash nor log a critical (the test process fails on any), and the client must get
// its answers. Also: the bus carries the main window's controls with names in German.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "core/texts.hpp"
#include "filesystems/filesystems.hpp"
#include "flash/flash_progress_window.hpp"
#include "format/format_window.hpp"
#include "mount/unmount_dialog.hpp"
#include "pages/drive_row.hpp"
#include "support/atspi_client.hpp"
#include "support/environment.hpp"
#include "support/flash_gui.hpp"
#include "support/flash_images.hpp"
#include "support/format_checks.hpp"
#include "core/fstab.hpp"
#include "support/fstab_forms.hpp"
#include "support/gui.hpp"
#include "support/loop_device.hpp"
#include "support/mount_rows.hpp"
#include "support/private_fstab.hpp"
#include "support/stand_ins.hpp"

namespace kelvari::test {
namespace {

using namespace std::chrono_literals;

// The main window with a reader walking it from before the first action to after the windows
// are gone.
class ScreenReader : public GuiTest {
 protected:
  void SetUp() override {
    if (!have_accessibility_bus())
      GTEST_SKIP() << "needs the accessibility bus (tools/with-display with KELVARI_ATSPI=1) and python3-gi "
                      "with gir1.2-atspi-2.0";
    GuiTest::SetUp();
    if (IsSkipped()) return;
    reader = std::make_unique<AtspiReader>();
    reader->wait_for_walks(1);
  }
  void TearDown() override {
    // The windows go while the reader still reads.
    GuiTest::TearDown();
    if (reader) {
      reader->wait_for_walks(1);
      EXPECT_EQ(reader->stop(), 0) << "the reader did not end cleanly";
    }
    reader.reset();
  }
  // Turns the main loop until done() holds, with the reader reading meanwhile.
  void read_along_until(const std::function<bool()>& done, int timeout_ms = 180000) {
    ASSERT_TRUE(run_until(done, timeout_ms)) << "open alerts: " << open_alerts();
  }
  static std::string open_alerts() {
    std::string said;
    for (const auto& alert : alerts()) said += "[" + alert.heading + ": " + alert.detail + "] ";
    return said;
  }
  // The user reads each result before answering it.
  void read_and_close_alerts() {
    reader->wait_for_walks(2);
    for (const auto& alert : alerts()) close_window(*alert.window);
    run_until_idle();
    reader->wait_for_walks(1);
  }
  // Waits for the alert with that answer to come and gives the answer.
  void answer(const std::string& answer_text) {
    const auto offered = [&] {
      for (const auto& alert : alerts())
        if (!find_buttons(*alert.window, answer_text).empty()) return true;
      return false;
    };
    if (!run_until(offered, 120000)) throw std::runtime_error("no alert offers \"" + answer_text + "\": " + open_alerts());
    for (const auto& alert : alerts())
      if (!find_buttons(*alert.window, answer_text).empty()) return answer_alert(alert, answer_text);
  }

  std::unique_ptr<AtspiReader> reader;
};

TEST_F(ScreenReader, TheBusCarriesTheMainWindowsControlsWithGermanNames) {
  const auto controls = accessible_controls();
  ASSERT_FALSE(controls.empty());
  const std::string title = window().get_title();
  const auto named = [&](const std::string& role, const std::string& name) {
    return std::any_of(controls.begin(), controls.end(), [&](const AccessibleControl& c) {
      return c.window == title && c.role == role && c.name == name;
    });
  };
  EXPECT_TRUE(named("page tab", "Festplatten & Mounts"));
  EXPECT_TRUE(named("page tab", "Boot-Stick erstellen"));
  EXPECT_TRUE(named("button", "Ausgewählte Laufwerke mounten & fstab ergänzen"));
  EXPECT_TRUE(named("button", "fstab sichern"));
  for (const auto& control : controls) {
    EXPECT_EQ(control.window, title);
    EXPECT_EQ(control.window_role, "frame");
    EXPECT_EQ(control.name.find('_'), std::string::npos) << control.role << " " << control.name;
  }
}

TEST_F(ScreenReader, ReadsAlongAFormatOfALoopDevice) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_FILESYSTEM_TOOLS(*find_filesystem("ext4"));
  LoopDevice loop(32, "vfat", "OLD");
  StandIns tools;
  const std::string gate = scratch_dir() + "/shred-gate";
  stand_in_slow_shred(tools, gate);
  open_format_window_and_wait(window(), loop.path());
  FormatWindow& format = *window().disks().format_window();
  require_own_device(format.device);
  format.label_entry.set_text("NEU");
  format.secure_erase_check->set_active(true);
  reader->wait_for_walks(2);
  click(button(format, "Jetzt Formatieren"));
  answer("Ja, formatieren");
  // The progress window is read while it shows the steps, then goes under the reader.
  read_along_until([&] { return format.progress_window != nullptr || !format.get_visible(); });
  if (format.progress_window) reader->wait_for_walks(2);
  write_file(gate, "");
  read_along_until([&] { return !format.get_visible(); });
  // The result window comes in the format window's place, and is read and closed.
  ASSERT_EQ(alerts().size(), 1u) << open_alerts();
  EXPECT_EQ(alerts().front().heading, "Formatieren abgeschlossen");
  read_and_close_alerts();
  EXPECT_TRUE(alerts().empty());
  EXPECT_EQ(probe_filesystem(loop.path()).label, "NEU");
  // Another format window replaces the hidden one under the reader.
  open_format_window_and_wait(window(), loop.path());
  reader->wait_for_walks(2);
  click(button(*window().disks().format_window(), "Abbrechen"));
  reader->wait_for_walks(2);
}

TEST_F(ScreenReader, ReadsAlongAFailedFormatAndItsAlert) {
  KELVARI_REQUIRE_ROOT();
  LoopDevice loop(32, "ext4", "KEEP");
  StandIns tools;
  for (const char* tool : {"shred", "parted", "udevadm", "wipefs"}) tools.add(tool);
  tools.script("mkfs.ext4", "echo 'mkfs.ext4: Device or resource busy' >&2\nexit 1");
  open_format_window_and_wait(window(), loop.path());
  reader->wait_for_walks(1);
  click(button(*window().disks().format_window(), "Jetzt Formatieren"));
  answer("Ja, formatieren");
  read_along_until([] {
    for (const auto& alert : alerts())
      if (alert.heading == "Formatieren fehlgeschlagen") return true;
    return false;
  });
  read_and_close_alerts();
  EXPECT_TRUE(window().disks().format_window()->get_visible()) << "the choices stay for another try";
}

TEST_F(ScreenReader, ReadsAlongAnImageWrite) {
  KELVARI_REQUIRE_ROOT();
  show_usb_page(window());
  LoopDevice loop(16);
  const std::string images = make_scratch_dir("images");
  const std::string image = images + "/" + hostile_image_name();
  write_file(image, random_bytes(6 << 20, 3));
  take_image(window(), image);
  choose_own_target(window(), loop);
  reader->wait_for_walks(2);
  click(window().usb().flash_button());
  answer("Löschen und schreiben");
  read_along_until([&] {
    const auto open = alerts();
    return std::any_of(open.begin(), open.end(), [](const Alert& a) { return a.heading == "Erfolgreich!"; });
  });
  EXPECT_EQ(window().usb().progress_window(), nullptr);
  read_and_close_alerts();
}

TEST_F(ScreenReader, ReadsAlongAnApply) {
  KELVARI_REQUIRE_ROOT();
  write_file(xbps_state_file(), "e2fsprogs\n");
  PrivateFstab fstab("UUID=aaaa-1111  /  ext4  defaults  0  1\n");
  LoopDevice loop(32, "ext4");
  rescan_fresh(window());
  const std::string dir = make_scratch_dir("mnt") + "/read along";
  choose_target(own_row(window(), loop.path()), dir);
  reader->wait_for_walks(2);
  click(window().disks().apply_button());
  read_along_until([&] { return !window().disks().applying(); });
  EXPECT_TRUE(own_row(window(), loop.path()).mounted);
  read_and_close_alerts();
}

TEST_F(ScreenReader, ReadsAlongAnUnmount) {
  KELVARI_REQUIRE_ROOT();
  LoopDevice loop(32, "ext4");
  const std::string dir = make_scratch_dir("mnt") + "/read along";
  loop.mount_at(dir);
  PrivateFstab fstab("UUID=aaaa-1111  /  ext4  defaults  0  1\n" + fstab_entry(uuid_of(loop.path()), dir, "ext4"));
  rescan_fresh(window());
  click(*own_row(window(), loop.path()).unmount_button);
  UnmountDialog* dialog = window().disks().unmount_dialog();
  ASSERT_TRUE(dialog && dialog->get_visible());
  reader->wait_for_walks(2);
  click(button(*dialog, "Aushängen"));
  read_along_until([] { return !alerts().empty(); });
  EXPECT_FALSE(own_row(window(), loop.path()).mounted);
  read_and_close_alerts();
}

TEST_F(ScreenReader, ReadsAlongLanguageSwitches) {
  // Each switch relabels the window and every row.
  for (int round = 0; round < 3; ++round) {
    activate_action(window(), "lang_en");
    reader->wait_for_walks(1);
    activate_action(window(), "lang_de");
    reader->wait_for_walks(1);
  }
  // With a window open over the main window: it follows the switch under the reader.
  window().disks().open_unmount_dialog("/dev/sdz1", "/mnt/data");
  activate_action(window(), "lang_en");
  reader->wait_for_walks(2);
  click(button(*window().disks().unmount_dialog(), "Cancel"));
  activate_action(window(), "lang_de");
  reader->wait_for_walks(2);
}

}  // namespace
}  // namespace kelvari::test
