// The drive list against real loop devices made by the test, in the test's own mount namespace
// with its own /etc/fstab: which devices get rows, the records behind them, what each row shows
// in each state and language, and the folder chooser of the target button. The list holds every
// block device of the machine, so the tests look only at their own devices' rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/shell_command.hpp"
#include "core/texts.hpp"
#include "inventory/probes.hpp"
#include "support/environment.hpp"
#include "support/gui.hpp"
#include "support/inventory_rows.hpp"
#include "support/loop_device.hpp"
#include "support/private_fstab.hpp"
#include "support/toolkit_leaks.hpp"

namespace kelvari::test {
namespace {

class DriveList : public GuiTest {
 protected:
  void rescan() { test::rescan(window()); }
  // Switches the language the way the menu does, which rebuilds the list.
  // A switch relabels the rows it has; the test's new devices come with a rescan.
  void use_language(bool english) {
    activate_action(window(), english ? "lang_en" : "lang_de");
    ::kelvari::test::rescan(window());
  }
};

// Only the given devices, in the order they appear in all.
std::vector<std::string> only(const std::vector<std::string>& all, const std::vector<std::string>& mine) {
  std::vector<std::string> kept;
  for (const auto& device : all)
    if (std::find(mine.begin(), mine.end(), device) != mine.end()) kept.push_back(device);
  return kept;
}

std::vector<std::string> listed(KelvariWindow& window) {
  std::vector<std::string> devices;
  for (const auto& record : window.disks().partitions()) devices.push_back(record.device);
  return devices;
}

// Three devices that get rows and one swap area that does not.
struct FourDevices {
  LoopDevice ext4{32, "ext4", "DATA"};
  LoopDevice vfat{64, "vfat"};
  LoopDevice swap{32, "swap"};
  LoopDevice empty{32};  // a partition table with one partition that holds no filesystem
  FourDevices() { empty.partition_gpt(); }
  std::vector<std::string> listed_devices() const { return {ext4.path(), vfat.path(), empty.partition(1)}; }
};

TEST_F(DriveList, EveryDeviceButSwapGetsOneRowInTheSameOrderScanAfterScan) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("parted");
  PrivateFstab fstab;
  FourDevices devices;
  // libblkid's order follows the history of its cache file: the first scan after the devices
  // appeared may move the entries it updates (a partition node comes back with a new device
  // number). From then on, scans in a row must agree.
  rescan();
  std::vector<std::string> first_order;
  for (int scan = 1; scan <= 2; ++scan) {
    SCOPED_TRACE("scan " + std::to_string(scan));
    rescan();
    const auto rows = list_rows(window());
    ASSERT_EQ(window().disks().partitions().size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(window().disks().partitions()[i].row, rows[i]) << window().disks().partitions()[i].device;
      EXPECT_FALSE(rows[i]->get_selectable());
    }
    EXPECT_FALSE(has_row(window(), devices.swap.path()));
    const auto mine = devices.listed_devices();
    const auto order = only(listed(window()), mine);
    EXPECT_EQ(order.size(), mine.size());
    if (scan == 1) first_order = order;
    EXPECT_EQ(order, first_order);
  }
  const auto ext4 = drive_row(window(), devices.ext4.path());
  EXPECT_EQ(ext4.record.fs_type, "ext4");
  EXPECT_EQ(ext4.record.label, "DATA");
  EXPECT_EQ(ext4.record.uuid, uuid_of(devices.ext4.path()));
  EXPECT_FALSE(ext4.record.in_fstab);
  EXPECT_FALSE(ext4.record.mounted);
  const auto vfat = drive_row(window(), devices.vfat.path());
  EXPECT_EQ(vfat.record.fs_type, "vfat");
  EXPECT_EQ(vfat.record.label, "");
  EXPECT_EQ(vfat.record.uuid, uuid_of(devices.vfat.path()));
}

TEST_F(DriveList, DetachedDeviceGetsNoRow) {
  KELVARI_REQUIRE_ROOT();
  PrivateFstab fstab;
  std::string uuid, path, image;
  {
    LoopDevice gone(32, "ext4", "GONE");
    path = gone.path();
    image = gone.image();
    uuid = uuid_of(path);
    rescan();
    ASSERT_TRUE(has_row(window(), gone.path()));
  }
  // The number is free now, and a test running alongside may attach its own image to it at any
  // moment: what is asked of the node is whether our image is still behind it.
  const std::string backing = "/sys/block/" + path.substr(5) + "/loop/backing_file";
  // The fixture removes its image at once; a device still bound to it (its detach waits for a
  // reader) names it as deleted.
  const auto ours = [&] {
    const std::string now = read_file(backing);
    return now == image + "\n" || now == image + " (deleted)\n";
  };
  const auto free_now = [&] { return !file_exists(backing); };
  // A detach waits for the last reader of the device (a probe of the list's own) to close it.
  ASSERT_TRUE(run_until([&] { return !ours(); }, 5000)) << path << " stays attached";
  const bool free_before = free_now();
  rescan();
  const bool still_free = free_before && free_now();
  ASSERT_EQ(window().disks().partitions().size(), list_rows(window()).size());
  for (const auto& record : window().disks().partitions()) EXPECT_EQ(record.device.rfind("/dev/", 0), 0u) << record.device;
  for (const auto& record : window().disks().partitions()) EXPECT_NE(record.uuid, uuid) << record.device;
  // Only a node nobody took again in the meantime must be without a row.
  if (still_free) {
    EXPECT_FALSE(has_row(window(), path)) << path << " is listed though detached";
  }
}

struct LanguageTexts {
  bool english;
  std::string unformatted, no_filesystem, fstab_only, type_prefix, no_uuid, target_title;
};

const LanguageTexts german{false, "Unformatiert", "(Kein Dateisystem)", "(In fstab, nicht aktiv)", "Typ: ", "Keine", "Ziel:"};
const LanguageTexts english{true, "Unformatted", "(No Filesystem)", "In fstab, not active", "Type: ", "None", "Target:"};

TEST_F(DriveList, DeviceWithoutTypeIsUnformattedCannotBeTickedButCanBeFormatted) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("parted");
  PrivateFstab fstab;
  LoopDevice disk(32);
  disk.partition_gpt();
  const std::string device = disk.partition(1);
  for (const auto& texts : {german, english, german}) {
    SCOPED_TRACE(texts.english ? "English" : "German");
    use_language(texts.english);
    const auto row = drive_row(window(), device);
    EXPECT_EQ(row.record.fs_type, std::nullopt);
    EXPECT_EQ(row.record.uuid, "");
    EXPECT_FALSE(row.check->is_sensitive());
    EXPECT_EQ(row.target->get_label(), texts.no_filesystem);
    EXPECT_FALSE(row.target->is_sensitive());
    EXPECT_TRUE(row.format->is_sensitive());
    EXPECT_FALSE(row.unmount->is_sensitive());
    EXPECT_EQ(row.title->get_text(), texts.target_title);
    EXPECT_EQ(row.row->tooltip_text(*row.line),
              texts.type_prefix + texts.unformatted + "\nUUID: " + texts.no_uuid + "\nStatus: N/A");
    EXPECT_NE(std::string(row.line->get_text()).find(device + " [" + texts.unformatted + "]"), std::string::npos);
  }
}

TEST_F(DriveList, ASwitchRelabelsTheRowsOnScreenAtOnceAndTheOthersOverTheNextFrames) {
  KELVARI_REQUIRE_ROOT();
  // More rows than the window shows.
  std::vector<std::unique_ptr<LoopDevice>> drives;
  for (int i = 0; i < 24; ++i) drives.push_back(std::make_unique<LoopDevice>(8, "ext4"));
  rescan();
  const auto titles = [&](const std::string& text) {
    std::size_t count = 0;
    for (const auto& record : window().disks().partitions()) count += record.row->target_title().get_text() == text;
    return count;
  };
  ASSERT_EQ(titles(german.target_title), window().disks().partitions().size());
  // The action's own call, without a turn of the main loop.
  ASSERT_TRUE(window().activate_action("win.lang_en"));
  EXPECT_EQ(window().disks().partitions().front().row->target_title().get_text(), english.target_title)
      << "the top row is on screen";
  EXPECT_GT(titles(german.target_title), 0u) << "rows below the window wait";
  EXPECT_TRUE(window().disks().relabelling());
  ASSERT_TRUE(run_until([&] { return !window().disks().relabelling(); }, 10000));
  EXPECT_EQ(titles(english.target_title), window().disks().partitions().size());
  // A switch back before the rows have all followed leaves none behind either.
  ASSERT_TRUE(window().activate_action("win.lang_de"));
  run_until_idle();
  activate_action(window(), "lang_en");
  EXPECT_EQ(titles(english.target_title), window().disks().partitions().size());
}

TEST_F(DriveList, AnEntryNamingTheDeviceMarksTheRowButAMentionInACommentDoesNot) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("parted");
  LoopDevice listed(32, "ext4", "LISTED");
  LoopDevice mentioned(32, "ext4", "MENTIONED");
  LoopDevice no_uuid(32);
  no_uuid.partition_gpt();
  const std::string uuid = uuid_of(listed.path());
  const std::string other = uuid_of(mentioned.path());
  ASSERT_FALSE(uuid.empty());
  // The mentioned device's UUID stands only in a comment line and in a comment after an entry;
  // the partition without a filesystem is entered by its node.
  PrivateFstab fstab("/dev/root / ext4 defaults 0 1  # UUID=" + other + "\n#UUID=" + other +
                     "  /data  ext4  defaults  0  2\nUUID=" + uuid + "  /srv/listed  ext4  defaults  0  2\n" +
                     no_uuid.partition(1) + " /other ext4 defaults 0 2\n");
  for (const auto& texts : {german, english}) {
    SCOPED_TRACE(texts.english ? "English" : "German");
    use_language(texts.english);
    for (const auto& device : {listed.path(), no_uuid.partition(1)}) {
      SCOPED_TRACE(device);
      const auto row = drive_row(window(), device);
      EXPECT_TRUE(row.record.in_fstab);
      EXPECT_FALSE(row.record.mounted);
      EXPECT_FALSE(row.check->is_sensitive());
      EXPECT_EQ(row.target->get_label(), texts.fstab_only);
      EXPECT_FALSE(row.target->is_sensitive());
      EXPECT_FALSE(row.format->is_sensitive());
      EXPECT_FALSE(row.unmount->is_sensitive());
    }
    const auto free = drive_row(window(), mentioned.path());
    EXPECT_FALSE(free.record.in_fstab);
    EXPECT_TRUE(free.check->is_sensitive());
    EXPECT_EQ(free.target->get_label(), "/mnt/" + other.substr(0, 8));
    EXPECT_TRUE(free.format->is_sensitive());
  }
}

TEST_F(DriveList, MountedDeviceShowsTheFirstMountPointAsAPath) {
  KELVARI_REQUIRE_ROOT();
  LoopDevice loop(32, "ext4", "MOUNTED");
  // In fstab as well: being mounted decides the row.
  PrivateFstab fstab("UUID=" + uuid_of(loop.path()) + "  /data  ext4  defaults,noatime  0  2\n");
  const std::string first = make_scratch_dir("mount") + "/with space";
  loop.mount_at(first);
  loop.mount_at(make_scratch_dir("second"));
  rescan();
  const auto row = drive_row(window(), loop.path());
  EXPECT_TRUE(row.record.mounted);
  EXPECT_TRUE(row.record.in_fstab);
  EXPECT_FALSE(row.check->is_sensitive());
  // A space, not the "\\040" of /proc/mounts.
  EXPECT_EQ(row.target->get_label(), first);
  EXPECT_EQ(find_mount_point(loop.path()), first);
  EXPECT_EQ(row.row->mount_point(), first);
  EXPECT_FALSE(row.target->is_sensitive());
  EXPECT_TRUE(row.unmount->is_sensitive());
  EXPECT_FALSE(row.format->is_sensitive());
}

TEST_F(DriveList, MountOfALongerDevicePathDoesNotCountForItsPrefix) {
  KELVARI_REQUIRE_ROOT();
  PrivateFstab fstab;
  LoopDevice loop(32, "ext4");
  // A filesystem whose source is named like /dev/loop10 next to our /dev/loop1: its
  // /proc/mounts line begins with our path, but not with our path and a space.
  const std::string longer = loop.path() + "0";
  const std::string dir = make_scratch_dir("longer");
  ASSERT_EQ(sh(Command("mount").arg("-t").arg("tmpfs").arg(longer).arg(dir).str()), 0);
  rescan();
  auto row = drive_row(window(), loop.path());
  EXPECT_FALSE(row.record.mounted);
  EXPECT_TRUE(row.check->is_sensitive());
  EXPECT_EQ(find_mount_point(loop.path()), "");
  EXPECT_EQ(find_mount_point(longer), dir);
  sh(Command("umount").arg(dir).str());
}

TEST_F(DriveList, DriveLineShowsMarkupCharactersOfALabelLiterally) {
  KELVARI_REQUIRE_ROOT();
  PrivateFstab fstab;
  const std::string label = "R&D <\"x\"> 'y'";
  LoopDevice loop(32, "ext4", label);
  rescan();
  const auto row = drive_row(window(), loop.path());
  EXPECT_EQ(row.record.label, label);
  const std::string tag = kind_tag(drive_kind_of(loop.path(), usb_nodes()));
  EXPECT_EQ(row.kind->get_text(), tag);
  EXPECT_EQ(row.line->get_text(), loop.path() + " (" + label + ") [ext4]");
  EXPECT_EQ(row.row->tooltip_text(*row.line), "Typ: ext4\nUUID: " + uuid_of(loop.path()) + "\nStatus: N/A");
}

TEST_F(DriveList, FreeFatVolumeTargetsMntAndTheFirstEightCharactersOfItsSerial) {
  KELVARI_REQUIRE_ROOT();
  PrivateFstab fstab;
  LoopDevice loop(64, "vfat", "STICK");
  rescan();
  const auto row = drive_row(window(), loop.path());
  const std::string serial = uuid_of(loop.path());
  ASSERT_EQ(serial.size(), 9u);  // XXXX-XXXX
  EXPECT_EQ(row.target->get_label(), "/mnt/" + serial.substr(0, 8));
  EXPECT_TRUE(row.target->is_sensitive());
  EXPECT_TRUE(row.check->is_sensitive());
  EXPECT_TRUE(row.format->is_sensitive());
  EXPECT_FALSE(row.unmount->is_sensitive());
  EXPECT_EQ(row.kind->get_text(), kind_tag(drive_kind_of(loop.path(), usb_nodes())));
  EXPECT_EQ(row.line->get_text(), loop.path() + " (STICK) [vfat]");
}

TEST_F(DriveList, ChosenFolderBecomesTheTargetAndCancellingKeepsIt) {
  KELVARI_REQUIRE_ROOT();
  PrivateFstab fstab;
  LoopDevice loop(32, "ext4");
  rescan();
  check_leaks_before_file_chooser();
  const std::string folder = make_scratch_dir("target");
  auto row = drive_row(window(), loop.path());
  click(*row.target);
  ASSERT_TRUE(run_until([] { return file_chooser() != nullptr; }));
  choose_in_file_chooser(folder);
  ASSERT_TRUE(run_until([] { return file_chooser() == nullptr; }));
  EXPECT_EQ(row.target->get_label(), folder);

  click(*row.target);
  ASSERT_TRUE(run_until([] { return file_chooser() != nullptr; }));
  cancel_file_chooser();
  ASSERT_TRUE(run_until([] { return file_chooser() == nullptr; }));
  EXPECT_EQ(row.target->get_label(), folder);
  for (auto& a : alerts()) ADD_FAILURE() << a.heading << " / " << a.detail;
}

TEST_F(DriveList, FolderChosenAfterARebuildChangesNoRow) {
  KELVARI_REQUIRE_ROOT();
  PrivateFstab fstab;
  LoopDevice first(32, "ext4");
  LoopDevice second(64, "vfat");
  rescan();
  check_leaks_before_file_chooser();
  click(*drive_row(window(), first.path()).target);
  ASSERT_TRUE(run_until([] { return file_chooser() != nullptr; }));
  // The button that opened the chooser is destroyed by the rebuild.
  use_language(true);
  choose_in_file_chooser(make_scratch_dir("late"));
  ASSERT_TRUE(run_until([] { return file_chooser() == nullptr; }));
  run_until_idle();
  for (const auto* loop : {&first, &second}) {
    const auto row = drive_row(window(), loop->path());
    EXPECT_EQ(row.target->get_label(), "/mnt/" + uuid_of(loop->path()).substr(0, 8)) << loop->path();
  }
}

}  // namespace
}  // namespace kelvari::test
