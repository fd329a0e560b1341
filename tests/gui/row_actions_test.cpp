// The further actions of a drive row's menu, as the list offers them: what each row's state
// allows, and that each runs and the list follows.
#include <gtest/gtest.h>

#include "check/check_window.hpp"
#include "core/mounts.hpp"
#include "support/environment.hpp"
#include "support/gui.hpp"
#include "support/inventory_rows.hpp"
#include "support/loop_device.hpp"
#include "support/mount_rows.hpp"
#include "support/private_fstab.hpp"

namespace kelvari::test {
namespace {

using Action = DriveRow::Action;

// The tests set up their loop devices and PrivateFstab before rescan_fresh, so the list is read
// with them in place, and then find rows by device path. A null action_button means the row does
// not offer that action; a button that is there but insensitive means it is offered and blocked
// for now.
class RowActions : public GuiTest {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from here, so the base set-up does not run and neither does the test
    // body.
    if (!running_as_root() || !in_private_mount_namespace())
      GTEST_SKIP() << "needs root and a private mount namespace (run it in tools/dev)";
    GuiTest::SetUp();
  }
};

TEST_F(RowActions, EachRowOffersWhatItsStateAllows) {
  KELVARI_REQUIRE_TOOL("e2fsck");
  LoopDevice free_drive(32, "ext4", "FREI");
  LoopDevice mounted(32, "ext4", "DRAN");
  mounted.mount_at(make_scratch_dir("mounted"));
  LoopDevice inactive(32, "ext4", "FSTAB");
  // Listed by UUID but mounted nowhere: this state is what brings Mount Now and Remove Entry.
  PrivateFstab fstab("UUID=" + uuid_of(inactive.path()) + "  " + make_scratch_dir("inactive") + "  ext4  defaults  0  2\n");
  rescan_fresh(window());

  DriveRow& free_row = *drive_row(window(), free_drive.path()).row;
  // Fatal, because the next line dereferences the button.
  ASSERT_NE(free_row.action_button(Action::check), nullptr);
  EXPECT_TRUE(free_row.action_button(Action::check)->get_sensitive());
  EXPECT_TRUE(free_row.action_button(Action::repair)->get_sensitive());
  EXPECT_EQ(free_row.action_button(Action::mount_now), nullptr);
  EXPECT_EQ(free_row.action_button(Action::safely_remove), nullptr) << "a loop device is no USB drive";

  DriveRow& mounted_row = *drive_row(window(), mounted.path()).row;
  ASSERT_NE(mounted_row.action_button(Action::check), nullptr);
  EXPECT_FALSE(mounted_row.action_button(Action::check)->get_sensitive()) << "unmount it first";
  EXPECT_FALSE(mounted_row.tooltip_text(*mounted_row.action_button(Action::check)).empty());

  DriveRow& inactive_row = *drive_row(window(), inactive.path()).row;
  ASSERT_NE(inactive_row.action_button(Action::mount_now), nullptr);
  ASSERT_NE(inactive_row.action_button(Action::remove_entry), nullptr);
  EXPECT_EQ(inactive_row.action_button(Action::mount_now)->get_label(), "Jetzt einhängen");
  EXPECT_EQ(inactive_row.action_button(Action::remove_entry)->get_label(), "Eintrag entfernen");
  // No rescan follows the switch and inactive_row is used again, so the existing row must stay
  // alive and be relabelled in place.
  activate_action(window(), "lang_en");
  EXPECT_EQ(inactive_row.action_button(Action::mount_now)->get_label(), "Mount Now");
  EXPECT_EQ(inactive_row.action_button(Action::remove_entry)->get_label(), "Remove Entry");
  EXPECT_EQ(inactive_row.tooltip_text(inactive_row.actions_button()), "More actions for " + inactive.path());
}

TEST_F(RowActions, CheckFromTheRowReportsACleanFilesystem) {
  KELVARI_REQUIRE_TOOL("e2fsck");
  PrivateFstab fstab;
  LoopDevice drive(32, "ext4", "SAUBER");
  rescan_fresh(window());
  click(*drive_row(window(), drive.path()).row->action_button(Action::check));
  ASSERT_NE(window().disks().check_window(), nullptr);
  CheckWindow& check = *window().disks().check_window();
  // The result stays empty until the check ends, so it is dereferenced only after this wait of up
  // to 60 seconds.
  ASSERT_TRUE(run_until([&] { return check.result().has_value(); }, 60000)) << "the check did not end";
  EXPECT_TRUE(check.result()->ok());
  EXPECT_EQ(check.result()->verdict, CheckVerdict::clean);
}

TEST_F(RowActions, MountNowMountsAnInactiveEntryThroughItsOwnLine) {
  LoopDevice drive(32, "ext4", "SPAETER");
  const std::string dir = make_scratch_dir("later");
  // The click below passes no target, so finding the drive mounted at dir shows that this line
  // supplied it.
  PrivateFstab fstab("UUID=" + uuid_of(drive.path()) + "  " + dir + "  ext4  defaults  0  2\n");
  rescan_fresh(window());
  click(*drive_row(window(), drive.path()).row->action_button(Action::mount_now));
  // An alert marks the end of the attempt; the mount point is looked up only after it.
  ASSERT_TRUE(run_until([] { return !alerts().empty(); }, 30000)) << "Mount Now said nothing";
  EXPECT_EQ(find_mount_point(drive.path()), dir);
  // The row is looked up afresh after this wait, so the record read is the refreshed one.
  wait_for_drive_list(window());
  EXPECT_TRUE(drive_row(window(), drive.path()).record.mounted) << "the list follows";
}

}  // namespace
}  // namespace kelvari::test
