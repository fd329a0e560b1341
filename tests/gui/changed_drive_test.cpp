// A format acts on a device node; when another drive sits under that node by the time the user
// confirms, nothing is formatted and the user is told, in the language of the moment, and the
// drive list is read again. The other drive is a loop device attached to another image under
// the same number, as a stick pulled and another one plugged in would be.
#include <gtest/gtest.h>

#include "core/texts.hpp"
#include "format/format_window.hpp"
#include "inventory/fresh_probe.hpp"
#include "support/environment.hpp"
#include "support/gui.hpp"
#include "support/inventory_rows.hpp"
#include "support/loop_device.hpp"
#include "support/mount_rows.hpp"

namespace kelvari::test {
namespace {

struct Language {
  bool english;
  std::string format_now, yes, heading, not_the_drive, nothing_formatted;
};

void PrintTo(const Language& language, std::ostream* out) { *out << (language.english ? "English" : "German"); }

const Language german{false, "Jetzt Formatieren", "Ja, formatieren", "Warnung",
                      " ist nicht mehr das Laufwerk, das angezeigt wurde: Es wurde entfernt oder gegen ein anderes "
                      "getauscht.",
                      " Es wurde nichts formatiert; die Liste ist neu eingelesen."};
const Language english{true, "Format Now", "Yes, format", "Warning",
                       " is no longer the drive that was shown: it was removed or replaced by another one.",
                       " Nothing was formatted; the list has been read again."};

class ChangedDrive : public GuiTest, public testing::WithParamInterface<Language> {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    if (IsSkipped()) return;
    activate_action(window(), GetParam().english ? "lang_en" : "lang_de");
  }
  void TearDown() override {
    is_english = false;
    GuiTest::TearDown();
  }

  // The one alert telling that the device changed, with the device named.
  void expect_told(const std::string& device) {
    ASSERT_TRUE(run_until([] { return alerts().size() == 1; })) << alerts().size() << " alerts";
    const Alert told = alerts().front();
    EXPECT_EQ(told.heading, GetParam().heading);
    EXPECT_EQ(told.detail, device + GetParam().not_the_drive + GetParam().nothing_formatted);
    EXPECT_EQ(told.window->get_transient_for(), &window());
  }
};

TEST_P(ChangedDrive, ConfirmedFormatOfAnotherDriveUnderTheSameNodeFormatsNothing) {
  KELVARI_REQUIRE_ROOT();
  LoopDevice shown(32, "ext4", "SHOWN");
  const std::string other_image = LoopDevice(32, "vfat", "OTHER").copy_image();
  rescan_fresh(window());
  click(*drive_row(window(), shown.path()).format);
  ASSERT_TRUE(window().format_window && window().format_window->get_visible());
  FormatWindow& format = *window().format_window;
  format.label_entry.set_text("NEW");

  shown.reattach(other_image);
  const auto other = probe_fresh(shown.path());
  ASSERT_TRUE(other && other->type == "vfat" && other->label == "OTHER");
  age_blkid_cache();
  click(button(format, GetParam().format_now));
  ASSERT_TRUE(run_until([] { return alerts().size() == 1; }));
  answer_alert(alerts().front(), GetParam().yes);

  expect_told(shown.path());
  EXPECT_FALSE(format.get_visible());
  EXPECT_EQ(format.progress_window, nullptr) << "no format started";
  EXPECT_EQ(probe_fresh(shown.path()), other) << "the other drive was written to";
  // The rebuilt list shows what is under the node now.
  EXPECT_EQ(drive_row(window(), shown.path()).record->label, "OTHER");
}

TEST_P(ChangedDrive, RowOfADriveThatWasReplacedSinceTheListWasBuiltOpensNoFormatWindow) {
  KELVARI_REQUIRE_ROOT();
  LoopDevice shown(32, "ext4", "SHOWN");
  const std::string other_image = LoopDevice(32, "ext4", "OTHER").copy_image();
  rescan_fresh(window());
  Gtk::Button& format_button = *drive_row(window(), shown.path()).format;
  shown.reattach(other_image);
  age_blkid_cache();
  click(format_button);

  expect_told(shown.path());
  EXPECT_TRUE(!window().format_window || !window().format_window->get_visible());
  EXPECT_EQ(drive_row(window(), shown.path()).record->label, "OTHER");
}

INSTANTIATE_TEST_SUITE_P(Languages, ChangedDrive, testing::Values(german, english),
                         [](const testing::TestParamInfo<Language>& info) {
                           return info.param.english ? "English" : "German";
                         });

}  // namespace
}  // namespace kelvari::test
