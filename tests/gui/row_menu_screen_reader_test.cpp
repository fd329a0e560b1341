// A drive row's menu of further actions as a screen reader user reaches it: the reader finds the
// row's "More actions" button by its name, activates it through the accessibility bus (the
// Action interface's "click", as Orca does), finds the menu's actions showing, and activates one
// of them the same way. A button that only a pointer can open leaves such a user without Check,
// Repair, Mount Now, Remove Entry and Safely Remove.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "check/check_window.hpp"
#include "core/texts.hpp"
#include "support/atspi_client.hpp"
#include "support/environment.hpp"
#include "support/gui.hpp"
#include "support/inventory_rows.hpp"
#include "support/loop_device.hpp"
#include "support/mount_rows.hpp"
#include "support/private_fstab.hpp"

namespace kelvari::test {
namespace {

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& word : words) text += (text.empty() ? "" : ", ") + word;
  return text;
}

bool has_state(const AccessibleControl& control, const std::string& state) {
  return std::find(control.states.begin(), control.states.end(), state) != control.states.end();
}

class RowMenuThroughTheBus : public GuiTest, public testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    if (!running_as_root() || !in_private_mount_namespace())
      GTEST_SKIP() << "needs root and a private mount namespace (run it in tools/dev)";
    KELVARI_REQUIRE_ACCESSIBILITY_BUS();
    GuiTest::SetUp();
  }
};

TEST_P(RowMenuThroughTheBus, AScreenReaderOpensTheMenuAndRunsCheck) {
  KELVARI_REQUIRE_TOOL("e2fsck");
  PrivateFstab fstab;
  LoopDevice drive(32, "ext4", "VORGELESEN");
  activate_action(window(), GetParam() ? "lang_en" : "lang_de");
  rescan_fresh(window());
  ASSERT_NE(drive_row(window(), drive.path()).row->action_button(DriveRow::Action::check), nullptr);
  const std::string title = window().get_title();
  const std::string menu = tr("Weitere Aktionen für ", "More actions for ") + drive.path();
  const std::string check = tr("Prüfen", "Check");
  ASSERT_FALSE(showing_control(title, check)) << "no row's menu is open yet";

  const PerformedAction opened = perform_action(title, menu);
  ASSERT_TRUE(opened.found) << "no control named \"" << menu << "\" in " << title;
  EXPECT_EQ(opened.role, "button");
  ASSERT_TRUE(opened.done) << "\"" << menu << "\" offers the actions [" << joined(opened.actions) << "]";
  const auto shown = showing_control(title, check, std::chrono::seconds(30));
  ASSERT_TRUE(shown) << "the menu of " << drive.path() << " did not open for the screen reader";
  EXPECT_EQ(shown->role, "button");
  EXPECT_TRUE(has_state(*shown, "visible"));
  EXPECT_TRUE(has_state(*shown, "sensitive"));

  const PerformedAction checked = perform_action(title, check);
  ASSERT_TRUE(checked.done) << "\"" << check << "\" offers the actions [" << joined(checked.actions) << "]";
  ASSERT_TRUE(run_until([&] { return window().disks().check_window() != nullptr; }, 10000))
      << "Check did not open the check window";
  CheckWindow& window_of_check = *window().disks().check_window();
  ASSERT_TRUE(run_until([&] { return window_of_check.result().has_value(); }, 60000)) << "the check did not end";
  EXPECT_TRUE(window_of_check.result()->ok());
  EXPECT_FALSE(showing_control(title, check)) << "the menu closes once an action is chosen";
}

// The main window's menu the same way: opened through the bus, its "English" entry chosen there.
TEST_P(RowMenuThroughTheBus, AScreenReaderOpensTheMainMenuAndSwitchesTheLanguage) {
  activate_action(window(), GetParam() ? "lang_de" : "lang_en");
  const std::string title = window().get_title();
  const std::string menu = GetParam() ? "Menü" : "Menu";
  const std::string choice = GetParam() ? "English" : "Deutsch";
  const PerformedAction opened = perform_action(title, menu);
  ASSERT_TRUE(opened.found) << "no control named \"" << menu << "\" in " << title;
  ASSERT_TRUE(opened.done) << "\"" << menu << "\" offers the actions [" << joined(opened.actions) << "]";
  ASSERT_TRUE(showing_control(title, choice, std::chrono::seconds(30))) << "the main menu did not open for the screen reader";
  const PerformedAction chosen = perform_action(title, choice);
  ASSERT_TRUE(chosen.done) << "\"" << choice << "\" offers the actions [" << joined(chosen.actions) << "]";
  EXPECT_TRUE(run_until([&] { return is_english == GetParam(); })) << "the language did not switch";
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, RowMenuThroughTheBus, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "English" : "German"; });

}  // namespace
}  // namespace kelvari::test
