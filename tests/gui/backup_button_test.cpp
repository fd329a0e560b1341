// The header bar's backup button: a result after a backup with the copy in its record, the reason
// when none was made.
#include <gtest/gtest.h>

#include <unistd.h>

#include "core/texts.hpp"
#include "support/environment.hpp"
#include "support/fstab_fixtures.hpp"
#include "support/gui.hpp"
#include "support/private_fstab.hpp"
#include "ui/result_window.hpp"

namespace kelvari::test {
namespace {

class BackupButton : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    if (IsSkipped()) return;
    KELVARI_REQUIRE_ROOT();
  }
  // The one button of the header bar with the save icon.
  void press() {
    for (auto* b : find_all<Gtk::Button>(*window().get_titlebar()))
      if (b->get_icon_name() == "document-save-symbolic") {
        click(*b);
        // The copy is made as a job; its alert says when it is done.
        run_until([] { return !alerts().empty(); });
        return;
      }
    FAIL() << "no backup button";
  }
};

TEST_F(BackupButton, MakesTheBackupAndConfirmsIt) {
  PrivateFstab fstab("UUID=aaaa  /  ext4  defaults  0  1\n");
  press();
  const auto made = files_starting_with("/etc", "fstab.backup.");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(read_file("/etc/" + made[0]), fstab.read());
  const auto shown = alerts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].heading, "Backup erstellt");
  EXPECT_EQ(shown[0].detail, "Eine Sicherung wurde erstellt: /etc/" + made[0]);
  // The result's record says what was copied where.
  const auto* result = dynamic_cast<ResultWindow*>(shown[0].window);
  ASSERT_NE(result, nullptr);
  const std::string report = result->report();
  EXPECT_NE(report.find("/etc/fstab kopieren — erledigt"), std::string::npos) << report;
  EXPECT_NE(report.find(std::to_string(fstab.read().size()) + " Bytes nach /etc/" + made[0] + " geschrieben"),
            std::string::npos)
      << report;
}

TEST_F(BackupButton, ConfirmsInTheLanguageInForce) {
  PrivateFstab fstab("# test\n");
  activate_action(window(), "lang_en");
  press();
  const auto made = files_starting_with("/etc", "fstab.backup.");
  ASSERT_EQ(made.size(), 1u);
  const auto shown = alerts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].heading, "Backup created");
  EXPECT_EQ(shown[0].detail, "A backup has been created: /etc/" + made[0]);
}

TEST_F(BackupButton, AFailedBackupIsToldWithTheReasonAndLeavesNoFile) {
  PrivateFstab fstab;
  ASSERT_EQ(unlink("/etc/fstab"), 0);
  press();
  const auto shown = alerts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].heading, "Sicherung fehlgeschlagen");
  EXPECT_NE(shown[0].detail.find("/etc/fstab: No such file or directory"), std::string::npos) << shown[0].detail;
  const auto* result = dynamic_cast<ResultWindow*>(shown[0].window);
  ASSERT_NE(result, nullptr);
  EXPECT_NE(result->report().find("/etc/fstab kopieren — fehlgeschlagen"), std::string::npos) << result->report();
  EXPECT_TRUE(files_starting_with("/etc", "fstab.backup.").empty());
}

}  // namespace
}  // namespace kelvari::test
