// A format and an image write act on a device node; when another drive sits under that node by
// the time the user confirms, nothing is formatted or written, the user is told in the language
// of the moment, and the lists are read again. The other drive is another image swapped in
// behind the same loop device, as a stick pulled and another one plugged in would be.
#include <gtest/gtest.h>

#include "core/texts.hpp"
#include "format/format_window.hpp"
#include "inventory/fresh_probe.hpp"
#include "support/environment.hpp"
#include "support/flash_gui.hpp"
#include "support/flash_images.hpp"
#include "support/gui.hpp"
#include "support/inventory_rows.hpp"
#include "support/loop_device.hpp"
#include "support/mount_rows.hpp"
#include "support/language.hpp"

namespace kelvari::test {
namespace {

struct Language {
  bool english;
  std::string format_now, yes, heading, not_the_drive, nothing_formatted, erase_and_write, nothing_written;
};

void PrintTo(const Language& language, std::ostream* out) { *out << (language.english ? "English" : "German"); }

const Language german{false, "Jetzt Formatieren", "Ja, formatieren", "Warnung",
                      " ist nicht mehr das Laufwerk, das angezeigt wurde: Es wurde entfernt oder gegen ein anderes "
                      "getauscht.",
                      " Es wurde nichts formatiert; die Liste ist neu eingelesen.", "Löschen und schreiben",
                      " Es wurde nichts geschrieben; die Listen sind neu eingelesen."};
const Language english{true, "Format Now", "Yes, format", "Warning",
                       " is no longer the drive that was shown: it was removed or replaced by another one.",
                       " Nothing was formatted; the list has been read again.", "Erase and Write",
                       " Nothing was written; the lists have been read again."};

class ChangedDrive : public GuiTest, public testing::WithParamInterface<Language> {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    if (IsSkipped()) return;
    choose_language(window(), GetParam().english ? "en" : "de");
  }
  void TearDown() override {
    set_language(kelvari::german);
    GuiTest::TearDown();
  }

  // The one alert telling that the device changed, with the device named and what was not done.
  void expect_told(const std::string& device, const std::string& not_done) {
    ASSERT_TRUE(run_until([] { return alerts().size() == 1 && alerts().front().heading == GetParam().heading; }))
        << alerts().size() << " alerts";
    const Alert told = alerts().front();
    EXPECT_EQ(told.detail, device + GetParam().not_the_drive + not_done);
    EXPECT_EQ(told.window->get_transient_for(), &window());
  }
};

TEST_P(ChangedDrive, ConfirmedFormatOfAnotherDriveUnderTheSameNodeFormatsNothing) {
  KELVARI_REQUIRE_ROOT();
  LoopDevice shown(LoopDevice(32, "ext4", "SHOWN").copy_image(), LoopDevice::ReadOnly{});
  const std::string other_image = LoopDevice(32, "vfat", "OTHER").copy_image();
  rescan_fresh(window());
  click(*drive_row(window(), shown.path()).format);
  // The window opens once the device has been read again.
  ASSERT_TRUE(run_until([&] { return window().disks().format_window() != nullptr; }));
  ASSERT_TRUE(window().disks().format_window()->get_visible());
  FormatWindow& format = *window().disks().format_window();
  format.label_entry.set_text("NEW");

  shown.swap_image(other_image);
  const auto other = probe_fresh(shown.path());
  ASSERT_TRUE(other && other->type == "vfat" && other->label == "OTHER");
  age_blkid_cache();
  click(button(format, GetParam().format_now));
  ASSERT_TRUE(run_until([] { return alerts().size() == 1; }));
  answer_alert(alerts().front(), GetParam().yes);

  expect_told(shown.path(), GetParam().nothing_formatted);
  EXPECT_FALSE(format.get_visible());
  EXPECT_EQ(format.progress_window, nullptr) << "no format started";
  EXPECT_EQ(probe_fresh(shown.path()), other) << "the other drive was written to";
  // The rebuilt list shows what is under the node now.
  wait_for_drive_list(window());  // the scan that reads the list again
  EXPECT_EQ(drive_row(window(), shown.path()).record.label, "OTHER");
}

TEST_P(ChangedDrive, RowOfADriveThatWasReplacedSinceTheListWasBuiltOpensNoFormatWindow) {
  KELVARI_REQUIRE_ROOT();
  LoopDevice shown(LoopDevice(32, "ext4", "SHOWN").copy_image(), LoopDevice::ReadOnly{});
  const std::string other_image = LoopDevice(32, "ext4", "OTHER").copy_image();
  rescan_fresh(window());
  Gtk::Button& format_button = *drive_row(window(), shown.path()).format;
  shown.swap_image(other_image);
  age_blkid_cache();
  click(format_button);

  expect_told(shown.path(), GetParam().nothing_formatted);
  EXPECT_TRUE(!window().disks().format_window() || !window().disks().format_window()->get_visible());
  wait_for_drive_list(window());  // the scan that reads the list again
  EXPECT_EQ(drive_row(window(), shown.path()).record.label, "OTHER");
}

TEST_P(ChangedDrive, ConfirmedWriteToAnotherDriveUnderTheSameNodeWritesNothing) {
  KELVARI_REQUIRE_ROOT();
  LoopDevice shown(LoopDevice(16, "ext4", "SHOWN").copy_image(), LoopDevice::ReadOnly{});
  const std::string other_image = LoopDevice(16, "vfat", "OTHER").copy_image();
  const std::string image = make_scratch_dir("images") + "/image.iso";
  write_file(image, random_bytes(1 << 20, 3));
  show_usb_page(window());
  take_image(window(), image);
  choose_own_target(window(), shown);
  click(window().usb().flash_button());
  ASSERT_TRUE(run_until([] { return alerts().size() == 1; })) << "no confirmation";
  const Alert confirmation = alerts().front();

  shown.swap_image(other_image);
  const std::string other = shown.read_start(2 << 20);
  answer_alert(confirmation, GetParam().erase_and_write);

  expect_told(shown.path(), GetParam().nothing_written);
  EXPECT_EQ(window().usb().progress_window(), nullptr) << "no write started";
  EXPECT_TRUE(shown.read_start(2 << 20) == other) << "the other drive was written to";
  // Both lists are read again: the hand-made target entry is gone with the old list.
  wait_for_targets(window());
  EXPECT_EQ(window().usb().chosen_target(), "");
  for (const auto& entry : target_entries(window().usb())) EXPECT_NE(entry.first, shown.path());
  wait_for_drive_list(window());  // the scan that reads the list again
  EXPECT_EQ(drive_row(window(), shown.path()).record.label, "OTHER");
}

INSTANTIATE_TEST_SUITE_P(Languages, ChangedDrive, testing::Values(german, english),
                         [](const testing::TestParamInfo<Language>& info) {
                           return info.param.english ? "English" : "German";
                         });

}  // namespace
}  // namespace kelvari::test
