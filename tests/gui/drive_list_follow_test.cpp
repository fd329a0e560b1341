// The drive list following the hardware on a real window: loop devices the test attaches and
// detaches come and go by themselves while what the user set on other rows stays; slow SMART
// queries never hold the window, and a late answer of an earlier rebuild never reaches a row;
// the disk of the running system is neither formatted, unmounted nor offered to the image
// writer; a device without any signature is listed and can be formatted from its row.
#include <gtest/gtest.h>
#include <gtkmm/scrolledwindow.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/shell_command.hpp"
#include "core/texts.hpp"
#include "format/format_window.hpp"
#include "inventory/block_sysfs.hpp"
#include "inventory/drive_probes.hpp"
#include "inventory/probes.hpp"
#include "support/environment.hpp"
#include "support/fake_disks.hpp"
#include "support/flash_gui.hpp"
#include "support/gui.hpp"
#include "support/main_loop_watch.hpp"
#include "support/inventory_rows.hpp"
#include "support/loop_device.hpp"
#include "support/mount_rows.hpp"
#include "support/private_fstab.hpp"
#include "support/stand_ins.hpp"

namespace kelvari::test {
namespace {

using Clock = std::chrono::steady_clock;

// The stand-ins are put on PATH before the window is built, so that no probe of the window's
// runs while PATH changes.
class FollowingTheHardware : public GuiTest {
 protected:
  StandIns tools;
};

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The disk that holds the running system's root filesystem, or empty when that is on no block
// device (an overlay, a network filesystem).
std::string root_disk() {
  struct stat root {};
  if (stat("/", &root) != 0) return "";
  const std::string number = std::to_string(major(root.st_dev)) + ":" + std::to_string(minor(root.st_dev));
  for (const auto& entry : read_block_sysfs())
    if (entry.number == number) return "/dev/" + (entry.disk.empty() ? entry.name : entry.disk);
  return "";
}

std::string tooltip_of(KelvariWindow& window, const std::string& device) {
  return has_row(window, device) ? [&] { const auto shown = drive_row(window, device); return shown.row->tooltip_text(*shown.line); }() : "";
}

TEST_F(FollowingTheHardware, AttachedDeviceAppearsAndADetachedOneGoesWhileTheUsersChoicesStay) {
  KELVARI_REQUIRE_ROOT();
  PrivateFstab fstab;
  // The image writer lists no loop devices: a stick the kernel's list shows to this test only is
  // the chosen target, until the test pulls it.
  LoopDevice kept(32, "ext4", "KEPT");
  FakeDisks disks;
  disks.add(usb_stick("sdz", "8:400", 31250000, "", "Fake Stick", 1));
  rescan(window());
  const std::string chosen = make_scratch_dir("chosen");
  choose_target(own_row(window(), kept.path()), chosen);
  window().usb().refresh_usb_drives();
  wait_for_targets(window());
  take_image(window(), make_scratch_dir("image") + "/live.iso");
  ASSERT_TRUE(window().usb().choose_target("/dev/sdz"));
  ASSERT_TRUE(window().usb().flash_button().is_sensitive());
  const auto choices_stayed = [&] {
    const auto row = drive_row(window(), kept.path());
    EXPECT_TRUE(row.check->get_active());
    EXPECT_EQ(row.target->get_label(), chosen);
  };

  // The row comes about half a second after the kernel's event (the quiet spell and the scan);
  // the time allowed leaves room for a machine busy with a test suite running beside this one.
  auto attached = std::make_unique<LoopDevice>(32, "vfat", "NEW");
  const std::string device = attached->path();
  disks.follow(device);
  const std::string uuid = uuid_of(device);
  const auto appear = Clock::now();
  EXPECT_TRUE(run_until([&] { return has_row(window(), device); }, 10000)) << device << " did not appear";
  std::cout << "row appeared after " << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - appear).count()
            << " ms\n";
  choices_stayed();
  EXPECT_EQ(window().usb().chosen_target(), "/dev/sdz");
  EXPECT_TRUE(window().usb().flash_button().is_sensitive());

  disks.pull("sdz");
  attached.reset();
  // A test running alongside may attach its own image to the freed number at once: the row that
  // must go is the one of our drive.
  const auto ours_listed = [&] {
    return std::any_of(window().disks().partitions().begin(), window().disks().partitions().end(),
                       [&](const Partition& record) { return record.device == device && record.uuid == uuid; });
  };
  EXPECT_TRUE(run_until([&] { return !ours_listed(); }, 10000)) << device << " did not go";
  choices_stayed();
  // The target list follows with the scan that began after the event, which may land after the
  // one that took the row away.
  EXPECT_TRUE(run_until([&] { return window().usb().chosen_target().empty(); }, 10000))
      << "the pulled stick is still the chosen target";
  EXPECT_FALSE(window().usb().flash_button().is_sensitive());
}

// On a machine with containers or image tools, other programs attach and detach loop devices all
// the time, so the kernel's events never fall quiet: the list still follows the test's own
// device within the bound a quiet machine gives (a burst is followed a second after its first
// event at the latest).
TEST_F(FollowingTheHardware, TheListFollowsADeviceWhileOtherProgramsKeepAttachingLoopDevices) {
  KELVARI_REQUIRE_ROOT();
  PrivateFstab fstab;
  rescan(window());
  std::atomic<int> churned = 0;
  std::vector<std::jthread> churners;
  for (int i = 0; i < 3; ++i)
    churners.emplace_back([&churned](std::stop_token stop) {
      while (!stop.stop_requested()) {
        const LoopDevice passing(8);
        ++churned;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  // The churn is under way before the device comes.
  ASSERT_TRUE(run_until([&] { return churned > 10; }, 10000));

  auto attached = std::make_unique<LoopDevice>(32, "ext4", "FOLLOWED");
  const std::string device = attached->path();
  const std::string uuid = uuid_of(device);
  const auto ours_listed = [&] {
    return std::any_of(window().disks().partitions().begin(), window().disks().partitions().end(),
                       [&](const Partition& record) { return record.device == device && record.uuid == uuid; });
  };
  EXPECT_TRUE(run_until(ours_listed, 10000)) << device << " did not appear while others churned";
  attached.reset();
  EXPECT_TRUE(run_until([&] { return !ours_listed(); }, 10000)) << device << " did not go while others churned";
  const int before_stop = churned;
  churners.clear();
  EXPECT_GT(before_stop, 20) << "the other programs hardly churned";
}

// A row the user looks at (with its menu perhaps open) stays where it is on screen while the
// rows above it go: the list scrolls by as much as they took.
TEST_F(FollowingTheHardware, ARowStaysInPlaceOnScreenWhileTheRowsAboveItGo) {
  KELVARI_REQUIRE_ROOT();
  PrivateFstab fstab;
  std::vector<std::unique_ptr<LoopDevice>> ours;
  std::vector<std::string> nodes;
  for (int i = 0; i < 6; ++i) {
    ours.push_back(std::make_unique<LoopDevice>(8));
    nodes.push_back(ours.back()->path());
  }
  wait_for_rows(window(), nodes);
  window().set_default_size(1000, 420);
  run_until([] { return false; }, 300);

  // Ours in the list's order: the first goes, the heading of the second is scrolled to the top.
  std::vector<std::string> listed;
  for (const Partition& record : window().disks().partitions())
    if (std::find(nodes.begin(), nodes.end(), record.device) != nodes.end()) listed.push_back(record.device);
  ASSERT_EQ(listed.size(), nodes.size());
  DriveRow* second = drive_row(window(), listed[1]).row;
  auto* scrolled = dynamic_cast<Gtk::ScrolledWindow*>(second->get_parent()->get_parent()->get_parent());
  ASSERT_NE(scrolled, nullptr);
  const auto adjustment = scrolled->get_vadjustment();
  const auto top_in_list = [&](Gtk::Widget& widget) {
    graphene_rect_t bounds;
    EXPECT_TRUE(gtk_widget_compute_bounds(widget.gobj(), second->get_parent()->gobj(), &bounds));
    return static_cast<double>(bounds.origin.y);
  };
  Gtk::Widget* heading = second->get_prev_sibling();
  ASSERT_NE(heading, nullptr);
  adjustment->set_value(top_in_list(*heading));
  run_until([] { return false; }, 200);
  ASSERT_GT(adjustment->get_value(), 0) << "the list is too short to scroll";
  ASSERT_LT(adjustment->get_value(), adjustment->get_upper() - adjustment->get_page_size())
      << "the list cannot scroll past the row";
  const double before = top_in_list(*second) - adjustment->get_value();

  // Another program may attach its own image to the freed number at once: what must go is the
  // row of our device.
  const auto gone = std::make_shared<bool>(false);  // the handler may outlive the test's body
  drive_row(window(), listed[0]).row->signal_destroy().connect([gone] { *gone = true; });
  const auto first = std::find_if(ours.begin(), ours.end(), [&](const auto& loop) { return loop->path() == listed[0]; });
  first->reset();
  ASSERT_TRUE(run_until([&] { return *gone; }, 20000)) << listed[0] << " did not go";
  run_until([] { return false; }, 300);
  ASSERT_EQ(drive_row(window(), listed[1]).row, second) << "the row stayed";
  EXPECT_NEAR(top_in_list(*second) - adjustment->get_value(), before, 2.0) << "the row moved on screen";
}

TEST_F(FollowingTheHardware, SlowSmartQueriesOfManyDevicesNeverHoldTheWindow) {
  KELVARI_REQUIRE_ROOT();
  PrivateFstab fstab;
  tools.script("smartctl", "sleep 0.5\necho 'SMART overall-health self-assessment test result: PASSED'");
  std::vector<std::unique_ptr<LoopDevice>> loops;
  for (int i = 0; i < 16; ++i) loops.push_back(std::make_unique<LoopDevice>(16, "ext4"));
  rescan(window());

  const auto all_answered = [&] {
    return std::all_of(loops.begin(), loops.end(),
                       [&](const auto& loop) { return ends_with(tooltip_of(window(), loop->path()), "Status: ✓ Gesund"); });
  };
  // Every disk of the machine is asked, each query taking the stand-in's half second and what
  // starting it costs on this machine now: with 16 devices and a few of the machine's own, on
  // a machine with 8 processors or more, 2 to 3 s.
  std::set<std::string> disks;
  for (const auto& record : window().disks().partitions()) disks.insert(whole_disk(record.device));
  const double rounds = std::ceil(static_cast<double>(disks.size()) / window().disks().probes().workers());
  const auto one_start = Clock::now();
  sh(Command("smartctl").arg("-H").arg("/dev/null").discard_output().str());
  const auto one_query = Clock::now() - one_start;
  // Queries side by side run slower than one alone on a busy machine (a test suite running
  // beside this one); one after another they would take the workers' number of times as long.
  const auto allowed = std::chrono::milliseconds(1000) + one_query * static_cast<int>(std::lround(4 * rounds));

  choose_language(window(), "en");  // answers from before count in any language:
  choose_language(window(), "de");  // a fresh round needs no answer kept
  for (const auto& record : window().disks().partitions()) window().disks().probes().forget(record.device.substr(5));
  window().disks().scan_disks();
  const auto start = Clock::now();
  auto last = start;
  Clock::duration longest{};
  auto tick = Glib::signal_timeout().connect(
      [&] {
        longest = std::max(longest, Clock::now() - last);
        last = Clock::now();
        return true;
      },
      1);
  const bool answered = run_until(all_answered, 20000);
  tick.disconnect();
  const auto took = Clock::now() - start;
  ASSERT_TRUE(answered) << "the tooltips were not filled";
  EXPECT_FALSE(ends_with(tooltip_of(window(), loops.front()->path()), "…"));
  EXPECT_LT(took, allowed) << disks.size() << " disks, " << window().disks().probes().workers() << " workers, "
                           << tools.calls("smartctl").size() << " queries";
  EXPECT_LT(longest, window_gap_limit);
}

TEST_F(FollowingTheHardware, LateAnswerOfAnEarlierRebuildNeverReachesTheRow) {
  KELVARI_REQUIRE_ROOT();
  PrivateFstab fstab;
  LoopDevice loop(32, "ext4");
  // The first query for this disk says PASSED, but only once the test lets it go (at most 10 s);
  // every other query says FAILED at once.
  const std::string asked = shell_word(scratch_dir() + "/asked");
  const std::string release = shell_word(scratch_dir() + "/release");
  tools.script("smartctl", "if [ \"$2\" = " + shell_word(loop.path()) + " ] && mkdir " + asked +
                               " 2>/dev/null; then i=0; while [ ! -e " + release +
                               " ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done; echo 'result: PASSED'; "
                               "else echo 'result: FAILED!'; fi");
  window().disks().probes().forget(loop.path().substr(5));
  window().disks().scan_disks();
  ASSERT_TRUE(run_until([&] { return file_exists(scratch_dir() + "/asked"); }, 5000));
  window().disks().scan_disks();  // a newer rebuild while the slow answer is still due
  ASSERT_EQ(sh(Command("touch").arg(scratch_dir() + "/release").str()), 0);

  bool passed_shown = false;
  const auto shown = [&] {
    const std::string tooltip = tooltip_of(window(), loop.path());
    passed_shown = passed_shown || ends_with(tooltip, "Gesund");
    return false;
  };
  run_until(shown, 2000);  // well past the slow answer
  EXPECT_FALSE(passed_shown);
  EXPECT_TRUE(ends_with(tooltip_of(window(), loop.path()), "Status: ✗ FEHLER"));
}

TEST_F(FollowingTheHardware, DiskWithAnActiveSwapAreaIsNeitherFormattedNorOfferedForAnImage) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("parted");
  KELVARI_REQUIRE_TOOL("swapon");
  PrivateFstab fstab;
  LoopDevice disk(64);
  require_own_device(disk.path());
  ASSERT_EQ(sh(Command("parted").arg("-s").arg(disk.path()).arg("mklabel").arg("gpt").arg("mkpart").arg("swap")
                   .arg("1MiB").arg("24MiB").arg("mkpart").arg("data").arg("24MiB").arg("100%").discard_output().str()),
            0);
  ASSERT_TRUE(run_until([&] { return file_exists(disk.partition(2)); }, 5000));
  disk.make_filesystem("swap", "", disk.partition(1));
  disk.make_filesystem("ext4", "DATA", disk.partition(2));
  // Swap areas are the machine's, not the namespace's: switched off again whatever happens.
  ASSERT_EQ(sh(Command("swapon").arg(disk.partition(1)).str()), 0);
  struct SwapOff {
    std::string node;
    ~SwapOff() { sh(Command("swapoff").arg(node).str()); }
  } swap_off{disk.partition(1)};
  LoopDevice other(32, "ext4", "OTHER");

  rescan(window());
  for (const bool english : {false, true}) {
    SCOPED_TRACE(english ? "English" : "German");
    choose_language(window(), english ? "en" : "de");
    wait_for_drive_list(window());
    const auto data = drive_row(window(), disk.partition(2));
    EXPECT_FALSE(data.format->is_sensitive());
    EXPECT_EQ(data.row->tooltip_text(*data.format).rfind(english ? "System drive" : "Systemlaufwerk", 0), 0u)
        << data.row->tooltip_text(*data.format);
    EXPECT_TRUE(drive_row(window(), other.path()).format->is_sensitive());
  }
  // The image writer never lists loop devices; the disk the running system lives on is not
  // offered either.
  window().usb().refresh_usb_drives();
  wait_for_targets(window());
  std::set<std::string> offered;
  for (const auto& [id, text] : target_entries(window().usb())) offered.insert(id);
  EXPECT_EQ(offered.count(disk.path()), 0u);
  const std::string root = root_disk();
  if (!root.empty()) {
    EXPECT_EQ(offered.count(root), 0u) << root;
  }
}

TEST_F(FollowingTheHardware, SystemMountCannotBeUnmountedFromItsRow) {
  KELVARI_REQUIRE_ROOT();
  PrivateFstab fstab;
  LoopDevice home(32, "ext4", "HOME");
  LoopDevice data(32, "ext4", "DATA");
  home.mount_at("/home");  // in the test's own mount namespace
  data.mount_at(make_scratch_dir("data"));
  rescan(window());
  const auto home_row = drive_row(window(), home.path());
  EXPECT_FALSE(home_row.unmount->is_sensitive());
  EXPECT_FALSE(home_row.format->is_sensitive());
  EXPECT_EQ(home_row.row->tooltip_text(*home_row.unmount).rfind("Systemlaufwerk", 0), 0u);
  EXPECT_TRUE(drive_row(window(), data.path()).unmount->is_sensitive());
}

TEST_F(FollowingTheHardware, BlankDeviceIsUnformattedThenFormattedFromItsRow) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("mkfs.ext4");
  PrivateFstab fstab;
  LoopDevice blank(32);
  rescan(window());
  auto row = drive_row(window(), blank.path());
  EXPECT_EQ(row.record.fs_type, std::nullopt);
  EXPECT_NE(std::string(row.line->get_text()).find(blank.path() + " [Unformatiert]"), std::string::npos);
  ASSERT_TRUE(row.format->is_sensitive());

  click(*row.format);
  ASSERT_TRUE(run_until([&] { return window().disks().format_window() != nullptr; }));
  FormatWindow& format = *window().disks().format_window();
  format.label_entry.set_text("FRESH");
  ASSERT_TRUE(format.choose_filesystem("ext4"));
  click(button(format, "Jetzt Formatieren"));
  ASSERT_TRUE(run_until([] { return alerts().size() == 1; }));
  answer_alert(alerts().front(), "Ja, formatieren");
  ASSERT_TRUE(run_until([&] { return !format.get_visible(); }, 60000));
  wait_for_drive_list(window());

  row = drive_row(window(), blank.path());
  EXPECT_EQ(row.record.fs_type, "ext4");
  EXPECT_EQ(row.record.label, "FRESH");
  EXPECT_EQ(row.record.uuid, uuid_of(blank.path()));
  EXPECT_TRUE(row.check->is_sensitive());
}

}  // namespace
}  // namespace kelvari::test
