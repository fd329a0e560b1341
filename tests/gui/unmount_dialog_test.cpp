// The unmount confirmation window: what it shows, that Cancel does nothing, that a new one
// replaces the old, and what confirming does to a loop device of the test's own and its fstab.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

#include "core/mounts.hpp"
#include "core/texts.hpp"
#include "mount/fstab.hpp"
#include "mount/unmount_dialog.hpp"
#include "support/environment.hpp"
#include "support/gui.hpp"
#include "support/loop_device.hpp"
#include "support/mount_rows.hpp"
#include "support/private_fstab.hpp"
#include "support/stand_ins.hpp"

namespace kelvari::test {
namespace {

using UnmountWindow = GuiTest;

bool is_toplevel(const Gtk::Window* window) {
  for (auto* w : Gtk::Window::list_toplevels())
    if (w == window) return true;
  return false;
}

// The first label of the dialog: the bold device path and the mount point.
Gtk::Label& heading_of(UnmountDialog& dialog) { return *find_all<Gtk::Label>(dialog).front(); }

TEST_F(UnmountWindow, ShowsDeviceAndMountPointLiterallyWithTheKernelsEscapes) {
  window().open_unmount_dialog("/dev/<sd&b>\"1'", "/mnt/my\\040<b>&\"data'");
  UnmountDialog* dialog = window().unmount_dialog.get();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->get_visible());
  EXPECT_TRUE(dialog->get_modal());
  EXPECT_EQ(dialog->get_transient_for(), &window());
  EXPECT_EQ(dialog->get_title(), "Aushängen");
  expect_fits_smallest_display(*dialog);
  EXPECT_EQ(heading_of(*dialog).get_text(), "/dev/<sd&b>\"1'\nEingehängt unter: /mnt/my\\040<b>&\"data'");
  EXPECT_TRUE(dialog->remove_fstab_check->get_active());
  EXPECT_EQ(dialog->remove_fstab_check->get_label(), "");
  label(*dialog, "Auch aus /etc/fstab entfernen");
  button(*dialog, "Abbrechen");
  EXPECT_TRUE(button(*dialog, "Aushängen").has_css_class("suggested-action"));
}

TEST_F(UnmountWindow, WithoutAMountPointShowsOnlyTheDeviceAndFollowsTheLanguage) {
  is_english = true;
  window().open_unmount_dialog("/dev/sdz1", "");
  UnmountDialog& dialog = *window().unmount_dialog;
  EXPECT_EQ(heading_of(dialog).get_text(), "/dev/sdz1\n");
  EXPECT_EQ(dialog.get_title(), "Unmount");
  label(dialog, "Also remove from /etc/fstab");
  button(dialog, "Cancel");
  button(dialog, "Unmount");
}

TEST_F(UnmountWindow, CancelRunsNothingAndHides) {
  StandIns tools;
  tools.add("umount");
  window().open_unmount_dialog("/dev/sdz1", "/mnt/data");
  UnmountDialog& dialog = *window().unmount_dialog;
  click(button(dialog, "Abbrechen"));
  EXPECT_FALSE(dialog.get_visible());
  EXPECT_TRUE(tools.calls().empty());
  EXPECT_TRUE(alerts().empty());
}

TEST_F(UnmountWindow, ANewDialogDestroysThePreviousOne) {
  window().open_unmount_dialog("/dev/sdy1", "/mnt/one");
  const UnmountDialog* first = window().unmount_dialog.get();
  window().open_unmount_dialog("/dev/sdz1", "/mnt/two");
  run_until_idle();
  EXPECT_FALSE(is_toplevel(first));
  ASSERT_NE(window().unmount_dialog.get(), nullptr);
  EXPECT_TRUE(window().unmount_dialog->get_visible());
  EXPECT_EQ(heading_of(*window().unmount_dialog).get_text(), "/dev/sdz1\nEingehängt unter: /mnt/two");
}

const std::string neighbours =
    "# /etc/fstab of the test\n"
    "\n"
    "UUID=aaaa-1111  /  ext4  defaults  0  1\n";

// A loop device mounted at a directory with a space, listed in fstab by Kelvari's entry
// between neighbours, one of whose mount point begins with ours.
class ConfirmedUnmount : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    if (IsSkipped()) return;
    KELVARI_REQUIRE_ROOT();
    loop = std::make_unique<LoopDevice>(32, "ext4");
    dir = make_scratch_dir("mnt") + "/my data";
    loop->mount_at(dir);
    neighbour = "UUID=cccc-3333  " + escape_fstab_field(dir) + "2  ext4  defaults,noatime,nofail  0  2\n";
    content = neighbours + fstab_entry(uuid_of(loop->path()), dir, "ext4") + neighbour;
    fstab = std::make_unique<PrivateFstab>(content);
  }
  void TearDown() override {
    if (held >= 0) close(held);
    GuiTest::TearDown();
  }
  // Opens the dialog with the Unmount button of the device's row, with a marker row in the
  // list that a rebuild removes, and confirms with the box as given.
  void confirm(bool remove_from_fstab) {
    rescan_fresh(window());
    const auto row = own_row(window(), loop->path());
    marker = Gtk::make_managed<Gtk::ListBoxRow>();
    window().drive_list.append(*marker);
    click(*row.unmount_button);
    dialog = window().unmount_dialog.get();
    if (!dialog || !dialog->get_visible()) throw std::runtime_error("the Unmount button opened no dialog");
    dialog->remove_fstab_check->set_active(remove_from_fstab);
    click(button(*dialog, tr("Aushängen", "Unmount")));
  }
  bool list_rebuilt() {
    for (auto* w : descendants(window().drive_list))
      if (w == marker) return false;
    return true;
  }
  std::vector<std::pair<std::string, std::string>> said() {
    std::vector<std::pair<std::string, std::string>> texts;
    for (const auto& a : alerts()) texts.emplace_back(a.heading, a.detail);
    return texts;
  }

  std::unique_ptr<LoopDevice> loop;
  std::unique_ptr<PrivateFstab> fstab;
  std::string dir, neighbour, content;
  Gtk::ListBoxRow* marker = nullptr;
  UnmountDialog* dialog = nullptr;
  int held = -1;
};

TEST_F(ConfirmedUnmount, WithTheBoxTickedUnmountsDropsTheEntryAndRebuildsTheList) {
  confirm(true);
  EXPECT_EQ(heading_of(*dialog).get_text(),
            loop->path() + "\nEingehängt unter: " + escape_fstab_field(dir));
  EXPECT_FALSE(is_mounted(loop->path()));
  EXPECT_EQ(fstab->read(), neighbours + neighbour);
  EXPECT_TRUE(list_rebuilt());
  const auto rebuilt = own_row(window(), loop->path());
  EXPECT_FALSE(rebuilt.mounted);
  EXPECT_FALSE(rebuilt.in_fstab);
  EXPECT_FALSE(dialog->get_visible());
  EXPECT_EQ(said(), (std::vector<std::pair<std::string, std::string>>{{"Erfolgreich", "Laufwerk wurde ausgehängt."}}));
}

TEST_F(ConfirmedUnmount, WithTheBoxClearedFstabStaysByteForByte) {
  confirm(false);
  EXPECT_FALSE(is_mounted(loop->path()));
  EXPECT_EQ(fstab->read(), content);
  const auto rebuilt = own_row(window(), loop->path());
  EXPECT_FALSE(rebuilt.mounted);
  EXPECT_TRUE(rebuilt.in_fstab);
  EXPECT_EQ(said(), (std::vector<std::pair<std::string, std::string>>{{"Erfolgreich", "Laufwerk wurde ausgehängt."}}));
}

TEST_F(ConfirmedUnmount, ABusyDeviceShowsTheErrorAndLeavesFstabAndTheList) {
  held = open((dir + "/held").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  ASSERT_GE(held, 0);
  StandIns tools;
  tools.pass_through("umount");
  confirm(true);
  EXPECT_EQ(tools.calls("umount").size(), 2u) << "the forced unmount follows the plain one";
  EXPECT_TRUE(is_mounted(loop->path()));
  EXPECT_EQ(fstab->read(), content);
  EXPECT_FALSE(list_rebuilt());
  EXPECT_FALSE(dialog->get_visible());
  EXPECT_EQ(said(), (std::vector<std::pair<std::string, std::string>>{
                        {"Fehler", "Konnte Laufwerk nicht aushängen.\nMöglicherweise wird es noch verwendet?"}}));
}

TEST_F(ConfirmedUnmount, AnFstabThatCannotBeRewrittenIsToldWithTheSuccess) {
  fstab->make_read_only();
  is_english = true;
  confirm(true);
  EXPECT_FALSE(is_mounted(loop->path()));
  EXPECT_EQ(fstab->read(), content);
  EXPECT_EQ(said(), (std::vector<std::pair<std::string, std::string>>{
                        {"Success", "Drive has been unmounted.\nBut /etc/fstab could not be updated; its entries "
                                    "are still in it."}}));
}

}  // namespace
}  // namespace kelvari::test
