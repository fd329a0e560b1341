// The bootable-USB page before a write: the target list filled from the kernel's list of drives, the image dialog and
// the rule that allows the write only with both an image and a target chosen.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/texts.hpp"
#include "flash/drive_image_window.hpp"
#include "support/environment.hpp"
#include "support/fake_disks.hpp"
#include "support/flash_gui.hpp"
#include "support/gui.hpp"

namespace kelvari::test {
namespace {

// Shows the USB page in each test's window, unless the base class skipped the test: its skip
// returns only from its own SetUp. The page is up before a test adds its drives, so tests with
// fake disks ask for root, add the drives and then refresh the list.
class UsbPage : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    if (!IsSkipped()) show_usb_page(window());
  }
};

// Drives the image writer may offer, and those it never does, as the kernel would list them.
void add_drives(FakeDisks& disks) {
  // Sizes count sectors of 512 bytes. Here 1000215216 × 512 is 512110190592 bytes, and divided by
  // 2^30 that gives the 476.9 GiB expected in the list, although the model text says 500GB.
  disks.add({.name = "nvme7n1", .number = "259:900", .sectors = 1000215216, .place = nvme_place,
             .model = "Samsung SSD 970 EVO Plus 500GB"});
  // 31250000 sectors are 16000000000 bytes, shown as 14.9 GiB. Vendor and model are given apart
  // and appear joined by a space.
  disks.add(usb_stick("sdy", "8:384", 31250000, "SanDisk", "Cruzer Blade", 1));
  // An optical drive with a size and a model like a disk's, so neither of these can be the reason
  // it is left out.
  disks.add({.name = "sr7", .number = "11:7", .sectors = 2097152, .place = sata_place, .model = "DVD-RW DRU-190A"});
  // Compressed memory also appears as a block device with a size, but it is no drive to write an
  // image to.
  disks.add({.name = "zram7", .number = "253:7", .sectors = 16777216});
  // "rom" in a model text says nothing about the drive.
  disks.add(usb_stick("sdz", "8:400", 15633408, "", "Chromebook Recovery", 2));
  // No model is given, so its entry must end after the size: "/dev/mmcblk7 - 29.7 GiB".
  disks.add({.name = "mmcblk7", .number = "179:56", .sectors = 62333952, .place = mmc_place});
}

// A real image file (the dialog shows only *.iso) in a directory of the test.
std::string make_image(const std::string& name = "void-live.iso") {
  const std::string path = make_scratch_dir("images") + "/" + name;
  // The content does not matter to these tests: they choose the file but never confirm a write.
  write_file(path, "not really an ISO\n");
  return path;
}

// The whole list is compared, so sr7 and zram7 turning up would fail the test just as a missing
// drive would.
TEST_F(UsbPage, ListsEveryWholeDiskButLoopOpticalAndCompressedMemoryDevices) {
  KELVARI_REQUIRE_ROOT();
  FakeDisks disks;
  add_drives(disks);
  // The drives were added after the page was shown, so the list has to be read again. The wait
  // that follows is needed because the new list is not there as soon as the button is clicked.
  click(window().usb().refresh_button());
  wait_for_targets(window());

  // In the kernel's order, with the size in binary units and the model the drive reports.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"/dev/sdy", "/dev/sdy - 14.9 GiB SanDisk Cruzer Blade"},
      {"/dev/sdz", "/dev/sdz - 7.5 GiB Chromebook Recovery"},
      {"/dev/mmcblk7", "/dev/mmcblk7 - 29.7 GiB"},
      {"/dev/nvme7n1", "/dev/nvme7n1 - 476.9 GiB Samsung SSD 970 EVO Plus 500GB"},
  };
  EXPECT_EQ(target_entries(window().usb()), expected);
  // Nothing is preselected, even with drives on offer: the target has to be the user's own choice.
  EXPECT_EQ(window().usb().chosen_target(), "");
}

TEST_F(UsbPage, PulledDrivesLeaveTheListWithoutAMessage) {
  KELVARI_REQUIRE_ROOT();
  FakeDisks disks;
  add_drives(disks);
  click(window().usb().refresh_button());
  wait_for_targets(window());
  // Without this check the empty list at the end would prove nothing, since it might have been
  // empty from the start.
  ASSERT_FALSE(target_entries(window().usb()).empty());
  // Exactly the four drives that were offered. The optical drive and the compressed memory stay,
  // so the list must end up empty while the kernel still lists devices.
  for (const char* name : {"nvme7n1", "sdy", "sdz", "mmcblk7"}) disks.pull(name);
  click(window().usb().refresh_button());
  wait_for_targets(window());
  EXPECT_TRUE(target_entries(window().usb()).empty());
  EXPECT_TRUE(alerts().empty());
}

// After a refresh the same name may belong to another drive, so the target has to be chosen again.
// The image is a file and does not depend on the list.
TEST_F(UsbPage, RefreshDropsTheSelectionAndDisablesTheWriteButton) {
  KELVARI_REQUIRE_ROOT();
  FakeDisks disks;
  add_drives(disks);
  click(window().usb().refresh_button());
  wait_for_targets(window());
  choose_image(window(), make_image());
  window().usb().choose_target("/dev/sdy");
  run_until_idle();
  // Image and target are both chosen and the button is usable; only then does its state after the
  // refresh say something.
  ASSERT_TRUE(window().usb().flash_button().is_sensitive());

  click(window().usb().refresh_button());
  wait_for_targets(window());
  EXPECT_EQ(window().usb().chosen_target(), "");
  // All four drives are offered again, so the selection was dropped although its drive is still
  // there.
  EXPECT_EQ(target_entries(window().usb()).size(), 4u);
  EXPECT_FALSE(window().usb().flash_button().is_sensitive());
  EXPECT_FALSE(window().usb().image_path().empty()) << "the image choice survives a refresh";
}

TEST_F(UsbPage, WriteButtonNeedsAnImageAndATargetWhicheverComesSecond) {
  KELVARI_REQUIRE_ROOT();
  FakeDisks disks;
  add_drives(disks);
  const std::string image = make_image();
  // Both orders are tried because the choice of an image and the choice of a target each have to
  // update the button.
  for (bool image_first : {true, false}) {
    // A new window starts without an image or a target, so nothing from the first round carries
    // over. The fake drives stay in place and only need a refresh.
    open_window();
    show_usb_page(window());
    click(window().usb().refresh_button());
    wait_for_targets(window());
    ASSERT_FALSE(window().usb().flash_button().is_sensitive());
    if (image_first) {
      choose_image(window(), image);
      EXPECT_FALSE(window().usb().flash_button().is_sensitive()) << "image only";
      // Position 0 stands for no target, as the last step of the round uses it; position 1 is a
      // drive.
      window().usb().target_list().set_selected(1);
    } else {
      window().usb().target_list().set_selected(1);
      // Lets the change of selection be dealt with first, so that the button is read after the
      // page had its chance to react.
      run_until_idle();
      EXPECT_FALSE(window().usb().flash_button().is_sensitive()) << "target only";
      choose_image(window(), image);
    }
    run_until_idle();
    EXPECT_TRUE(window().usb().flash_button().is_sensitive()) << (image_first ? "image, then target" : "target, then image");
    // Back to no target while the image stays chosen: the button must follow a choice taken back,
    // not only one made.
    window().usb().target_list().set_selected(0);
    run_until_idle();
    EXPECT_FALSE(window().usb().flash_button().is_sensitive()) << "target dropped again";
  }
}

TEST_F(UsbPage, ImageDialogOffersDiskImagesUnderItsTitleInEitherLanguage) {
  // The title and the filter's name are the program's own texts, so both are expected in each
  // language.
  struct Case {
    bool english;
    std::string title, filter;
  };
  for (const auto& c : {Case{false, "ISO Datei auswählen", "Abbilder (*.iso, *.img, *.raw, auch .xz, .gz, .bz2, .zst, .zip)"},
                        Case{true, "Select ISO File", "Disk Images (*.iso, *.img, *.raw, also .xz, .gz, .bz2, .zst, .zip)"}}) {
    choose_language(window(), c.english ? "en" : "de");
    check_leaks_before_file_chooser();
    click(window().usb().browse_button());
    ASSERT_TRUE(run_until([] { return file_chooser() != nullptr; }));
    Gtk::Window* chooser = file_chooser();
    EXPECT_EQ(chooser->get_title(), c.title);
    EXPECT_EQ(chooser->get_transient_for(), &window());
    // GTK has deprecated this interface from 4.10 on. The macros silence the warning for the
    // single call between them.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GListModel* filters = gtk_file_chooser_get_filters(GTK_FILE_CHOOSER(chooser->gobj()));
    G_GNUC_END_IGNORE_DEPRECATIONS
    ASSERT_EQ(g_list_model_get_n_items(filters), 1u);
    // The model hands out a new reference to the filter, and the list of filters is owned by the
    // caller too. Both are released at the end of the round.
    auto* filter = GTK_FILE_FILTER(g_list_model_get_item(filters, 0));
    EXPECT_STREQ(gtk_file_filter_get_name(filter), c.filter.c_str());
    // The images Void ships, in any case, compressed in every way the writer reads; nothing else.
    for (const auto& [name, offered] : std::vector<std::pair<std::string, bool>>{
             {"void-live-x86_64-20250202-base.iso", true},
             {"VOID.ISO", true},
             {"void-rpi-aarch64-20250202.img.xz", true},
             {"sdcard.img", true},
             {"disk.raw", true},
             {"sdcard.img.gz", true},
             {"rootfs.img.zst", true},
             {"board.IMG.BZ2", true},
             {"void-live.zip", true},
             {"notes.txt", false},
             {"void-src.tar.xz", false},
             {"void-src.tar.gz", false}}) {
      // The filter judges by the display name alone, so a file info with nothing else set is
      // enough and no such file has to exist. A compressed image needs its inner ending as well:
      // "sdcard.img.gz" is offered and "void-src.tar.gz" is not.
      GFileInfo* info = g_file_info_new();
      g_file_info_set_display_name(info, name.c_str());
      EXPECT_EQ(gtk_filter_match(GTK_FILTER(filter), info), offered) << name;
      g_object_unref(info);
    }
    g_object_unref(filter);
    g_object_unref(filters);
    cancel_file_chooser();
    // The chooser must be gone before the next round, or the wait for the new one would end at
    // once with the old one.
    ASSERT_TRUE(run_until([] { return file_chooser() == nullptr; }));
  }
}

// The name holds spaces and the markup characters &, < and >, so the label shows the path
// correctly only if it is taken as plain text.
TEST_F(UsbPage, LabelShowsTheFullPathAndCancellingKeepsTheEarlierImage) {
  const std::string image = make_image("void & more <live>.iso");
  choose_image(window(), image);
  EXPECT_EQ(window().usb().image_label().get_text(), image);
  EXPECT_EQ(window().usb().image_label().get_tooltip_text(), image);

  // Opens the chooser again and cancels it: no answer must not be taken as an empty choice.
  click(window().usb().browse_button());
  ASSERT_TRUE(run_until([] { return file_chooser() != nullptr; }));
  cancel_file_chooser();
  ASSERT_TRUE(run_until([] { return file_chooser() == nullptr; }));
  EXPECT_EQ(window().usb().image_path(), image);
  EXPECT_EQ(window().usb().image_label().get_text(), image);
  EXPECT_TRUE(alerts().empty());

  // A language switch rewrites the page's texts. The label now holds a path and no longer a
  // translated text, so it must stay the same both ways.
  choose_language(window(), "en");
  EXPECT_EQ(window().usb().image_label().get_text(), image);
  choose_language(window(), "de");
  EXPECT_EQ(window().usb().image_label().get_text(), image);

  // A later choice replaces the earlier one.
  const std::string other = make_image("other.iso");
  choose_image(window(), other);
  EXPECT_EQ(window().usb().image_label().get_text(), other);
  EXPECT_EQ(window().usb().image_label().get_tooltip_text(), other);
}

// A 300-byte path: the label gives way in the middle instead of widening the window past a
// small screen, and keeps the whole path as its text and in its tooltip.
TEST_F(UsbPage, ALongImagePathDoesNotWidenTheWindow) {
  // The path is made long by many directories because a single name may have at most 255 bytes on
  // common Linux filesystems. The loop ends at 240 bytes or more; with the slash and the 61 bytes
  // of the name that makes at least 302, above the 300 asserted below.
  std::string dir = make_scratch_dir("images");
  while (dir.size() < 240) dir += "/Downloads-of-many-releases";
  std::filesystem::create_directories(dir);
  std::string name = "void-live-x86_64-musl-20250202-xfce-with-a-very-long-name.iso";
  const std::string image = dir + "/" + name;
  write_file(image, "not really an ISO\n");
  ASSERT_GE(image.size(), 300u);
  choose_image(window(), image);
  run_until_idle();

  EXPECT_EQ(window().usb().image_label().get_text(), image);
  EXPECT_EQ(window().usb().image_label().get_tooltip_text(), image);
  // Cutting in the middle leaves the start of the path and the file name at its end readable.
  // get_text() still returns the whole path, since shortening affects only the drawing.
  EXPECT_EQ(window().usb().image_label().get_ellipsize(), Pango::EllipsizeMode::MIDDLE);
  expect_fits_smallest_display(window());
  EXPECT_LE(window().get_width(), 1024);
}

// What lies beside the chosen image shows before the write, in the language in force.
TEST_F(UsbPage, TheChecksumBesideTheImageShowsOnceLookedFor) {
  const std::string image = make_image("void-live.iso");
  const std::string dir = std::filesystem::path(image).parent_path();
  // A line in the format of sha256sum: 64 hexadecimal digits, two spaces and the file name. The
  // digest is not the image's real one, which does not matter here because the label only tells
  // that a checksum was found.
  write_file(dir + "/sha256sum.txt", std::string(64, 'a') + "  void-live.iso\n");
  choose_image(window(), image);
  // The search does not finish within the choice itself, so the label is read only once the page
  // reports a result.
  ASSERT_TRUE(run_until([this] { return window().usb().checksum_known(); }));
  Gtk::Label& found = window().usb().checksum_label();
  EXPECT_TRUE(found.get_visible());
  EXPECT_EQ(found.get_text(), "Prüfsumme gefunden (sha256sum.txt)");
  // The result is already known, so the switch must translate the text in place. The reference to
  // the label taken above is used to the end of the test.
  choose_language(window(), "en");
  EXPECT_EQ(found.get_text(), "Checksum found (sha256sum.txt)");

  // Another image, named by no checksum file.
  choose_image(window(), make_image("other.img"));
  ASSERT_TRUE(run_until([this] { return window().usb().checksum_known(); }));
  EXPECT_EQ(found.get_text(), "No checksum found");
  choose_language(window(), "de");
  EXPECT_EQ(found.get_text(), "Keine Prüfsumme gefunden");
  EXPECT_TRUE(alerts().empty());
}

TEST_F(UsbPage, SaveDriveAsImageOpensItsWindowOverThePage) {
  EXPECT_EQ(window().usb().drive_image_button().get_label(), "Laufwerk als Abbild speichern…");
  choose_language(window(), "en");
  EXPECT_EQ(window().usb().drive_image_button().get_label(), "Save Drive as Image…");
  click(window().usb().drive_image_button());
  // The pointer is null until the window has been opened, so it is awaited before it is followed.
  ASSERT_TRUE(run_until([this] { return window().usb().drive_image_window() != nullptr; }));
  DriveImageWindow& drive_image = *window().usb().drive_image_window();
  EXPECT_EQ(drive_image.get_title(), "Save Drive as Image…");
  EXPECT_EQ(drive_image.get_transient_for(), &window());
  EXPECT_TRUE(drive_image.get_modal());
  EXPECT_TRUE(drive_image.chosen_drive().empty()) << "the drive to read is the user's own choice";
  close_window(drive_image);
}

// Verification is on by default, so the test turns it off: a language switch or a refresh that set
// the box back to its default would then show.
TEST_F(UsbPage, VerificationIsOnUntilTheUserTurnsItOff) {
  ASSERT_NE((&window().usb().verify_check()), nullptr);
  EXPECT_TRUE(window().usb().verify_check().get_active());
  EXPECT_EQ(window().usb().verify_check().get_label(), "Nach dem Schreiben prüfen");
  window().usb().verify_check().set_active(false);
  choose_language(window(), "en");
  EXPECT_EQ(window().usb().verify_check().get_label(), "Verify after writing");
  EXPECT_FALSE(window().usb().verify_check().get_active()) << "a language switch keeps the choice";
  click(window().usb().refresh_button());
  wait_for_targets(window());
  EXPECT_FALSE(window().usb().verify_check().get_active()) << "a refresh keeps the choice";
}

// The reverse of the verification box: off by default, so it is turned on here to tell a kept
// choice from a reset one.
TEST_F(UsbPage, EjectIsOffUntilTheUserTurnsItOn) {
  Gtk::CheckButton& eject = window().usb().eject_check();
  EXPECT_FALSE(eject.get_active());
  EXPECT_EQ(eject.get_label(), "Nach dem Schreiben auswerfen");
  eject.set_active(true);
  choose_language(window(), "en");
  EXPECT_EQ(eject.get_label(), "Eject when done");
  EXPECT_TRUE(eject.get_active()) << "a language switch keeps the choice";
}

}  // namespace
}  // namespace kelvari::test
