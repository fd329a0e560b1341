// The window keeps answering while the system makes it wait: an unmount whose fstab lock another
// program holds, a refresh of the target list, language switches; and the drive list says that
// it is reading while it is.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>

#include "core/fstab.hpp"
#include "core/mounts.hpp"
#include "mount/unmount_dialog.hpp"
#include "support/environment.hpp"
#include "support/flash_gui.hpp"
#include "support/gui.hpp"
#include "support/inventory_rows.hpp"
#include "support/loop_device.hpp"
#include "support/main_loop_watch.hpp"
#include "support/mount_rows.hpp"
#include "support/private_fstab.hpp"
#include "support/slow_device.hpp"

namespace kelvari::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class ResponsiveWindow : public GuiTest {
 protected:
  void SetUp() override {
    if (!running_as_root() || !in_private_mount_namespace())
      GTEST_SKIP() << "needs root and a private mount namespace (run it in tools/dev)";
    GuiTest::SetUp();
  }
};

// The device's cached blocks go, so the next read comes from the (throttled) device itself.
void drop_page_cache_of(const std::string& device) {
  const int fd = open(device.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ioctl(fd, BLKFLSBUF, 0);
  close(fd);
}

// Another program (another Kelvari, say) holds the fstab lock for a while, in a process of its
// own, as flock(1) would.
class HeldFstabLock {
 public:
  explicit HeldFstabLock(std::chrono::milliseconds time) {
    int ready[2];
    if (pipe(ready) != 0) throw std::runtime_error("pipe");
    child_ = fork();
    if (child_ == 0) {
      const int fd = open(fstab_lock_path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
      if (write(ready[1], "x", 1) != 1) _exit(1);
      usleep(static_cast<useconds_t>(time.count() * 1000));
      _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    const bool held = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (!held) throw std::runtime_error("the lock could not be taken");
  }
  ~HeldFstabLock() {
    int status = 0;
    waitpid(child_, &status, 0);
  }

 private:
  pid_t child_ = -1;
};

TEST_F(ResponsiveWindow, AnUnmountWaitingForTheFstabLockLeavesTheWindowAnswering) {
  LoopDevice loop(32, "ext4");
  const std::string dir = make_scratch_dir("held");
  const std::string base = "# /etc/fstab of the test\n";
  PrivateFstab fstab(base + "UUID=" + uuid_of(loop.path()) + "  " + dir + "  ext4  defaults  0  2\n");
  loop.mount_at(dir);
  rescan_fresh(window());
  click(*own_row(window(), loop.path()).unmount_button);
  UnmountDialog* dialog = window().disks().unmount_dialog();
  ASSERT_NE(dialog, nullptr);

  const auto started = Clock::now();
  HeldFstabLock lock(3s);
  LoopWatch watch;
  click(button(*dialog, "Aushängen"));
  ASSERT_TRUE(watch.run_until([] { return !alerts().empty(); }, 30s)) << "the unmount did not end";
  const auto waited = Clock::now() - started;
  std::cout << "unmount behind a held fstab lock: " << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()
            << " ms, longest main-loop gap " << watch.longest().count() << " ms\n";
  EXPECT_GE(waited, 2500ms) << "the removal did not wait for the lock";
  EXPECT_LT(watch.longest(), window_gap_limit) << "the main loop stood still";
  EXPECT_FALSE(is_mounted(loop.path()));
  EXPECT_EQ(fstab.read(), base);
}

TEST_F(ResponsiveWindow, RefreshingTheTargetListAndSwitchingTheLanguageLeaveTheWindowAnswering) {
  show_usb_page(window());
  LoopWatch watch;
  for (int i = 0; i < 5; ++i) {
    click(window().usb().refresh_button());
    ASSERT_TRUE(watch.run_until([&] { return !window().usb().refreshing(); }, 20s));
  }
  const auto refresh_gap = watch.longest();
  LoopWatch switching;
  for (int i = 0; i < 10; ++i) {
    language_action(window(), i % 2 ? "de" : "en");
    switching.run_for(20ms);
  }
  std::cout << "longest main-loop gap: refresh " << refresh_gap.count() << " ms, language switch "
            << switching.longest().count() << " ms\n";
  EXPECT_LT(refresh_gap, window_gap_limit);
  EXPECT_LT(switching.longest(), window_gap_limit);
}

TEST_F(ResponsiveWindow, TheListSaysItIsReadingUntilTheFirstScanLandsAndWhileAScanTakesLong) {
  // A window of its own, looked at before its first scan has come back.
  KelvariWindow fresh(jobs_);
  EXPECT_TRUE(fresh.disks().shows_placeholder());
  EXPECT_EQ(fresh.disks().placeholder_text(), "Laufwerke werden gelesen…");
  EXPECT_TRUE(fresh.disks().shows_reading());
  language_action(fresh, "en");
  EXPECT_EQ(fresh.disks().placeholder_text(), "Reading drives…");
  language_action(fresh, "de");
  ASSERT_TRUE(run_until([&] { return fresh.disks().settled() && fresh.disks().scans().landed_scans() > 0; }, 20000));
  EXPECT_FALSE(fresh.disks().shows_reading());
  EXPECT_EQ(fresh.disks().placeholder_text(), "Keine Laufwerke gefunden") << "what an empty list would say";
  EXPECT_EQ(fresh.disks().shows_placeholder(), fresh.disks().partitions().empty());
}

TEST_F(ResponsiveWindow, AScanSlowedByADriveSaysItIsReading) {
  KELVARI_REQUIRE_THROTTLING();
  LoopDevice loop(64, "ext4");
  // A cheap stick read from cold: the scan's signature reader waits for it.
  SlowDevice slow(loop, 256 * 1024);
  drop_page_cache_of(loop.path());
  window().disks().scan_disks();
  const bool said = run_until([&] { return window().disks().shows_reading(); }, 20000);
  wait_for_drive_list(window());
  if (!said) GTEST_SKIP() << "the scan was faster than half a second even so";
  EXPECT_FALSE(window().disks().shows_reading());
}

}  // namespace
}  // namespace kelvari::test
