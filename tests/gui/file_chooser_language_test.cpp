// The toolkit's file chooser speaks the language chosen, also under the C locale that pkexec and
// sudo give: its own buttons come from the toolkit's catalogue (gtk40) through the same language
// list as the program's texts. Read through the accessibility bus, as a screen reader says them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "pages/row_texts.hpp"
#include "support/atspi_client.hpp"
#include "support/environment.hpp"
#include "support/gui.hpp"
#include "support/inventory_rows.hpp"
#include "support/language.hpp"
#include "support/loop_device.hpp"
#include "support/toolkit_leaks.hpp"

namespace kelvari::test {
namespace {

using FileChooserLanguage = GuiTest;

// The names of the buttons in the window titled title, as the bus carries them.
std::string buttons_of(const std::string& title) {
  std::string names;
  for (const AccessibleControl& control : accessible_controls())
    if (control.window == title && control.role == "button") names += "[" + control.name + "]";
  return names;
}

// Opens a chooser with open, then expects the toolkit's Cancel in the language in force.
void expect_toolkit_words(const std::function<void()>& open, const std::string& title) {
  check_leaks_before_file_chooser();
  open();
  ASSERT_TRUE(run_until([] { return file_chooser() != nullptr; }));
  run_until_idle();
  const std::string names = buttons_of(title);
  EXPECT_NE(names.find("[" + in_language("Abbrechen", "Cancel") + "]"), std::string::npos) << title << ": " << names;
  EXPECT_EQ(names.find("[" + in_language("Cancel", "Abbrechen") + "]"), std::string::npos) << title << ": " << names;
  cancel_file_chooser();
  ASSERT_TRUE(run_until([] { return file_chooser() == nullptr; }));
}

TEST_F(FileChooserLanguage, TheToolkitsButtonsFollowASwitchUnderTheCLocale) {
  KELVARI_REQUIRE_ROOT();
  if (!have_accessibility_bus())
    GTEST_SKIP() << "needs the accessibility bus (tools/with-display --atspi) and python3-gi with gir1.2-atspi-2.0";
  ASSERT_EQ(std::string(std::getenv("LC_ALL")), "C.UTF-8");
  LoopDevice drive(32, "ext4", "DATA");
  rescan(window());
  ASSERT_TRUE(has_row(window(), drive.path()));
  for (const char* language : {german, english, german}) {
    SCOPED_TRACE(language);
    choose_language(window(), language);
    expect_toolkit_words([&] { click(window().usb().browse_button()); }, in_language("ISO Datei auswählen", "Select ISO File"));
    expect_toolkit_words([&] { click(drive_row(window(), drive.path()).row->target_button()); },
                         choose_target_title(drive.path()));
  }
}

}  // namespace
}  // namespace kelvari::test
