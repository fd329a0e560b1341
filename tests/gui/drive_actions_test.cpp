// Mount Now, Remove Entry and Safely Remove over a real main window: each tells its result in an
// alert, and Remove Entry asks first with the lines it would take out.
#include <gtest/gtest.h>

#include "core/fstab.hpp"
#include "core/mounts.hpp"
#include "core/texts.hpp"
#include "mount/drive_actions.hpp"
#include "support/environment.hpp"
#include "support/gui.hpp"
#include "support/loop_device.hpp"
#include "support/private_fstab.hpp"

namespace kelvari::test {
namespace {

class DriveActions : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    if (IsSkipped()) return;
    KELVARI_REQUIRE_ROOT();
    loop = std::make_unique<LoopDevice>(32, "ext4");
    dir = make_scratch_dir("action") + "/stick";
    entry = fstab_entry(uuid_of(loop->path()), dir, "ext4");
  }
  void TearDown() override {
    jobs.reset();
    GuiTest::TearDown();
  }
  // The alert that comes next, once it is there.
  Alert next_alert() {
    EXPECT_TRUE(run_until([] { return !alerts().empty(); }, 30000));
    return alerts().empty() ? Alert{} : alerts().back();
  }

  std::unique_ptr<JobLayer> jobs = std::make_unique<JobLayer>();
  std::unique_ptr<LoopDevice> loop;
  std::string dir, entry;
  const std::string others = "UUID=aaaa-1111  /  ext4  defaults  0  1\n";
};

TEST_F(DriveActions, MountNowMountsThroughTheLineAndSaysWhere) {
  PrivateFstab fstab(others + entry);
  bool done = false;
  run_mount_now(window(), *jobs, loop->path(), [&](const MountNowResult&) { done = true; });
  const Alert alert = next_alert();
  EXPECT_TRUE(done);
  EXPECT_EQ(alert.heading, "Eingehängt");
  EXPECT_NE(alert.detail.find(dir), std::string::npos) << alert.detail;
  EXPECT_EQ(find_mount_point(loop->path()), dir);
}

TEST_F(DriveActions, RemoveEntryNamesTheLinesFirstAndRemovesThemOnlyWhenConfirmed) {
  PrivateFstab fstab(others + entry);
  is_english = true;
  int done = 0;
  confirm_remove_entry(window(), *jobs, loop->path(), [&](const RemoveEntryResult&) { ++done; });
  Alert question = next_alert();
  EXPECT_EQ(question.heading, "Remove the entry of " + loop->path() + " from /etc/fstab?");
  EXPECT_NE(question.detail.find(entry.substr(0, entry.size() - 1)), std::string::npos) << question.detail;
  answer_alert(question, "Cancel");
  run_until_idle();
  EXPECT_EQ(done, 0);
  EXPECT_EQ(fstab.read(), others + entry);

  confirm_remove_entry(window(), *jobs, loop->path(), [&](const RemoveEntryResult&) { ++done; });
  question = next_alert();
  answer_alert(question, "Remove");
  ASSERT_TRUE(run_until([&] { return done == 1 && !alerts().empty(); }, 30000));
  EXPECT_EQ(alerts().back().heading, "Entry removed");
  EXPECT_EQ(fstab.read(), others);
}

TEST_F(DriveActions, SafeRemovalOfALoopDeviceUnmountsItAndSaysItCanBePulledOut) {
  loop->mount_at(dir);
  RemovalResult seen;
  run_safe_removal(window(), *jobs, loop->path(), [&](const RemovalResult& result) { seen = result; });
  const Alert alert = next_alert();
  EXPECT_EQ(seen.status, RemovalStatus::flushed_only);
  EXPECT_EQ(alert.heading, "Das Laufwerk kann entfernt werden");
  EXPECT_FALSE(is_mounted(loop->path()));
}

}  // namespace
}  // namespace kelvari::test
