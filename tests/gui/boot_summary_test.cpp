// The boot check beside the drive list: after each change of /etc/fstab the program makes (Apply,
// Unmount with the lines removed, Remove Entry) the summary line under the list says whether the
// system would boot, in the error style when a line would stop it; the result window of each
// change offers "Check Boot Entries…", which opens the check in its place, and so does the
// summary line itself.
#include <gtest/gtest.h>

#include "boot/boot_check_window.hpp"
#include "core/fstab.hpp"
#include "core/mounts.hpp"
#include "core/texts.hpp"
#include "mount/unmount_dialog.hpp"
#include "pages/boot_summary.hpp"
#include "support/environment.hpp"
#include "support/gui.hpp"
#include "support/inventory_rows.hpp"
#include "support/loop_device.hpp"
#include "support/mount_rows.hpp"
#include "support/private_fstab.hpp"
#include "ui/result_window.hpp"

namespace kelvari::test {
namespace {

class BootSummaryLine : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    if (IsSkipped()) return;
    KELVARI_REQUIRE_ROOT();
    write_file(xbps_state_file(), "e2fsprogs\n");
  }
  BootSummary& summary() { return window().disks().boot_summary(); }

  // The result window of the change, once the summary's check that followed it has ended.
  ResultWindow& changed() {
    ResultWindow* found = nullptr;
    const bool shown = run_until(
        [&] {
          for (const Alert& alert : alerts())
            if (auto* result = dynamic_cast<ResultWindow*>(alert.window)) found = result;
          return found != nullptr;
        },
        60000);
    if (!shown) throw std::runtime_error("no result window");
    EXPECT_TRUE(summary().get_visible());
    if (!run_until([&] { return !summary().checking(); }, 120000)) throw std::runtime_error("the check did not end");
    return *found;
  }
  // The summary says text, in the style the verdict has.
  void expect_summary(const std::string& text, const char* style) {
    EXPECT_EQ(summary().summary_label().get_text(), text);
    EXPECT_TRUE(summary().summary_label().has_css_class(style)) << style;
    EXPECT_FALSE(summary().summary_label().has_css_class(std::string(style) == "error" ? "success" : "error"));
  }
  // The result offers the boot check, whose button opens it in the result window's place.
  void expect_opens_boot_check(ResultWindow& result) {
    ASSERT_NE(result.action_button(), nullptr);
    EXPECT_EQ(result.action_button()->get_label(), tr("Startprüfung…", "Check Boot Entries…"));
    click(*result.action_button());
    // The result window is gone (and destroyed): the check took its place.
    ASSERT_TRUE(run_until([&] { return summary().window() && summary().window()->get_visible(); }));
    for (const Alert& alert : alerts()) EXPECT_EQ(dynamic_cast<ResultWindow*>(alert.window), nullptr) << alert.heading;
    BootCheckWindow& check = *summary().window();
    EXPECT_EQ(check.get_transient_for(), &window());
    ASSERT_TRUE(run_until([&] { return check.result() && !check.running(); }, 120000));
    EXPECT_EQ(check.summary_label->get_text(), summary().summary_label().get_text());
    click(*check.close_button);
    run_until_idle();
  }
};

TEST_F(BootSummaryLine, FollowsEachFstabChangeAndItsResultOpensTheBootCheck) {
  PrivateFstab fstab("# /etc/fstab of the test\n");
  LoopDevice stick(32, "ext4"), listed(32, "ext4");
  EXPECT_FALSE(summary().get_visible()) << "nothing to say before a change";
  rescan_fresh(window());

  // Apply: the new line mounts.
  const std::string dir = make_scratch_dir("mnt") + "/stick";
  choose_target(own_row(window(), stick.path()), dir);
  click(window().disks().apply_button());
  ResultWindow& applied = changed();
  EXPECT_EQ(applied.heading(), "Erfolgreich ausgeführt!");
  expect_summary("1 Zeile, sie würde beim Start eingehängt", "success");
  expect_opens_boot_check(applied);

  // Unmount with its line removed: nothing is left to mount.
  rescan(window());
  click(*own_row(window(), stick.path()).unmount_button);
  ASSERT_NE(window().disks().unmount_dialog(), nullptr);
  click(button(*window().disks().unmount_dialog(), "Aushängen"));
  ResultWindow& unmounted = changed();
  EXPECT_EQ(fstab.read(), "# /etc/fstab of the test\n");
  expect_summary("Keine Zeilen: Beim Start wird nichts eingehängt", "success");
  ASSERT_NE(unmounted.action_button(), nullptr);
  close_window(unmounted);

  // Remove Entry: what stays is a line whose drive is gone and that has no nofail.
  const std::string away = "UUID=0badc0de-0000-4000-8000-00000000beef  " + make_scratch_dir("away") + "  ext4  defaults  0  2\n";
  fstab.write("# /etc/fstab of the test\n" + fstab_entry(uuid_of(listed.path()), make_scratch_dir("listed"), "ext4") + away);
  rescan_fresh(window());
  click(*drive_row(window(), listed.path()).row->action_button(DriveRow::Action::remove_entry));
  ASSERT_TRUE(run_until([] { return !alerts().empty(); }, 30000));
  answer_alert(alerts().front(), "Entfernen");
  ResultWindow& removed = changed();
  EXPECT_EQ(fstab.read(), "# /etc/fstab of the test\n" + away);
  expect_summary("1 Zeile würde den Start anhalten", "error");
  ASSERT_NE(removed.action_button(), nullptr);
  close_window(removed);
  run_until_idle();

  // A language switch relabels it; a click opens the check.
  activate_action(window(), "lang_en");
  expect_summary("1 line would stop the boot", "error");
  click(summary());
  ASSERT_TRUE(run_until([&] { return summary().window() && summary().window()->get_visible(); }));
  EXPECT_EQ(summary().window()->get_title(), "Check Boot Entries");
}

}  // namespace
}  // namespace kelvari::test
