// The partition actions from the drive list to the drive, on loop devices the tests make: each
// chosen on its row or heading, its dialog filled in as a user does, the destructive question
// answered, the result window read (heading, detail, and the record naming every command), the
// drive read back by sfdisk --json and the list read again with the new nodes' rows. The changes
// themselves are tested thoroughly in tests/system/partitions_test.cpp; these tests check the
// wiring.
#include <gtest/gtest.h>

#include <algorithm>

#include "pages/drive_heading_row.hpp"
#include "pages/free_space_row.hpp"
#include "pages/new_partition_window.hpp"
#include "pages/new_table_window.hpp"
#include "pages/partition_actions.hpp"
#include "pages/restore_drive_window.hpp"
#include "pages/void_layout_window.hpp"
#include "partitions/drive_layout.hpp"
#include "support/environment.hpp"
#include "support/gui.hpp"
#include "support/inventory_rows.hpp"
#include "support/loop_device.hpp"
#include "support/private_fstab.hpp"
#include "support/result_details.hpp"
#include "support/sfdisk_table.hpp"
#include "ui/result_window.hpp"

namespace kelvari::test {
namespace {

// Each test drives one action of the drive list against a real block device. It makes a
// LoopDevice, calls rescan() so that the window lists it, clicks an action button, fills in
// dialog() where the action has one, answers question() and reads result(). The order matters,
// since each step works on what the one before it brought up. Rows and headings looked up after
// result() belong to the changed drive. Sizes are compared in 512-byte sectors: 1 MiB is 1048576 /
// 512 = 2048 of them.
constexpr std::uint64_t sectors_per_mib = mib / 512;

class PartitionActionsFlow : public GuiTest {
 protected:
  // GTEST_SKIP returns from here and keeps the test body from running, so no loop device or
  // PrivateFstab is made unless both checks pass.
  void SetUp() override {
    if (!running_as_root() || !in_private_mount_namespace())
      GTEST_SKIP() << "needs root and a private mount namespace (run it in tools/dev)";
    if (!have_tool("sfdisk") || !have_tool("partx")) GTEST_SKIP() << "needs sfdisk and partx";
    GuiTest::SetUp();
  }
  DisksPage& page() { return window().disks(); }
  // Looks the heading up anew at each call, so a test that asks again after the change gets the
  // one listed then.
  DriveHeadingRow& heading(const LoopDevice& loop) {
    DriveHeadingRow* found = page().heading_of(loop.path());
    if (!found) throw std::runtime_error("no heading for " + loop.path());
    return *found;
  }
  template <typename Dialog>
  Dialog& dialog() {
    // A null dialog and one of another class both cast to null, so the wait goes on until the
    // wanted window is visible. The cast after it then cannot yield null.
    const auto open = [&] {
      auto* shown = dynamic_cast<Dialog*>(page().partition_actions().dialog());
      return shown && shown->get_visible();
    };
    if (!run_until(open)) throw std::runtime_error("the dialog did not open");
    return *dynamic_cast<Dialog*>(page().partition_actions().dialog());
  }
  // The question the last step asked (after the drive was read as a job).
  Alert question() {
    // An alert already showing ends this wait at once, so the step that raises the question has to
    // start with none open.
    if (!run_until([] { return !alerts().empty(); }, 20000)) throw std::runtime_error("nothing was asked");
    return alerts().back();
  }
  // The result window once the change has ended; the list has been read again by then.
  ResultWindow& result() {
    ResultWindow* found = nullptr;
    const auto shown = [&] {
      // found is overwritten at each window: one that is no ResultWindow sets it back to null, and
      // the loop stops at the first match.
      for (auto* window : other_toplevels())
        if ((found = dynamic_cast<ResultWindow*>(window))) return true;
      return false;
    };
    if (!run_until(shown, 180000)) throw std::runtime_error("the change showed no result");
    wait_for_drive_list(window());
    return *found;
  }
  // Compares whole names, so mkfs.ext4 in the record would not satisfy a search for mkfs.
  static void expect_ran(const ResultWindow& shown, const std::string& program) {
    const auto programs = programs_run(shown.log());
    EXPECT_NE(std::find(programs.begin(), programs.end(), program), programs.end()) << program << " is not in the record";
  }
};

TEST_F(PartitionActionsFlow, ANewPartitionInFreeSpaceGetsItsRow) {
  PrivateFstab fstab;
  LoopDevice loop(64);
  loop.write_table("label: gpt\nsize=16MiB\n", 1);
  rescan(window());
  const auto free = page().free_rows_of(loop.path());
  ASSERT_EQ(free.size(), 1u);
  click(*free.front()->action_button(TableAction::new_partition));

  auto& shown = dialog<NewPartitionWindow>();
  EXPECT_EQ(shown.size(), free.front()->facts().range.size) << "all the free space unless told otherwise";
  // The tick comes off first so that the 8 MiB entered next counts instead of the whole free
  // range.
  shown.all_space_check.set_active(false);
  shown.size_spin.set_value(8);
  ASSERT_TRUE(shown.choose_filesystem("ext4"));
  shown.label_entry.set_text("NEU");
  click(shown.go_button());
  const Alert asked = question();
  EXPECT_EQ(asked.heading, "Neue Partition anlegen?");
  EXPECT_NE(asked.detail.find(loop.path() + " (" + loop.image() + ", 64.0 MiB)"), std::string::npos) << asked.detail;
  answer_alert(asked, "Partition anlegen");

  ResultWindow& done = result();
  EXPECT_EQ(done.heading(), "Partition erstellt");
  EXPECT_NE(done.detail().find(loop.partition(2)), std::string::npos) << done.detail();
  expect_ran(done, "mkfs.ext4");
  expect_details_report_every_command(done);
  wait_for_rows(window(), {loop.partition(2)});
  const ShownRow row = drive_row(window(), loop.partition(2));
  EXPECT_EQ(row.record.fs_type, "ext4");
  EXPECT_EQ(row.record.label, "NEU");
  const SfdiskTable table = sfdisk_table(loop.path());
  ASSERT_EQ(table.partitions.size(), 2u);
  // The first partition starts at 1 MiB, where sfdisk puts it by default, and is 16 MiB long, so
  // the new one begins at 17 MiB: sector 17 * 2048 = 34816.
  EXPECT_EQ(table.partitions[1].start, 17 * sectors_per_mib);
  EXPECT_EQ(table.partitions[1].size, 8 * sectors_per_mib);
}

TEST_F(PartitionActionsFlow, DeletingAPartitionOffersRemovingTheFstabLinesThatNameIt) {
  LoopDevice loop(64);
  loop.write_table("label: gpt\nsize=16MiB\nsize=16MiB\n", 2);
  loop.make_filesystem("ext4", "WEG", loop.partition(2));
  // The line names the filesystem by its UUID, so the filesystem has to exist before the fstab can
  // be written; hence PrivateFstab comes after the loop device here.
  const std::string line = "UUID=" + uuid_of(loop.partition(2)) + "  /mnt/weg  ext4  defaults  0  2";
  PrivateFstab fstab("LABEL=other  /mnt/other  ext4  defaults  0  2\n" + line + "\n");
  rescan(window());
  click(*drive_row(window(), loop.partition(2)).row->action_button(RowAction::delete_partition));

  const Alert asked = question();
  EXPECT_EQ(asked.heading, "Partition " + loop.partition(2) + " löschen?");
  EXPECT_NE(asked.detail.find(line), std::string::npos) << asked.detail;
  EXPECT_EQ(asked.detail.find("LABEL=other"), std::string::npos) << asked.detail;
  answer_alert(asked, "Löschen und Zeilen entfernen");

  ResultWindow& done = result();
  EXPECT_EQ(done.heading(), "Partition gelöscht");
  EXPECT_NE(done.detail().find("1 Zeile"), std::string::npos) << done.detail();
  // The file is compared whole: the other line must stay as it was, with nothing left over from
  // the removed one.
  EXPECT_EQ(read_file("/etc/fstab"), "LABEL=other  /mnt/other  ext4  defaults  0  2\n");
  // With a line gone, would the system still boot?
  ASSERT_NE(done.action_button(), nullptr) << "the result offers the boot check";
  EXPECT_EQ(done.action_button()->get_label(), "Startprüfung…");
  ASSERT_TRUE(run_until([&] { return !has_row(window(), loop.partition(2)); }, 20000));
  EXPECT_TRUE(has_row(window(), loop.partition(1)));
  EXPECT_EQ(sfdisk_table(loop.path()).partitions.size(), 1u);
  // One range, not two: partition 2 covered 17 to 33 MiB and the space behind it was already free,
  // so both join into a single free row.
  EXPECT_EQ(page().free_rows_of(loop.path()).size(), 1u) << "its room is free space now";
}

TEST_F(PartitionActionsFlow, ANewTableIsTheOneChosen) {
  PrivateFstab fstab;
  LoopDevice loop(64);
  loop.write_table("label: gpt\nsize=16MiB\n", 1);
  rescan(window());
  click(*heading(loop).action_button(TableAction::new_table));
  auto& shown = dialog<NewTableWindow>();
  EXPECT_EQ(shown.table(), TableType::gpt) << "GPT unless told otherwise";
  shown.choose_table(TableType::mbr);
  click(shown.go_button());
  const Alert asked = question();
  EXPECT_NE(asked.detail.find("MBR"), std::string::npos) << asked.detail;
  answer_alert(asked, "Tabelle schreiben");

  ResultWindow& done = result();
  EXPECT_EQ(done.heading(), "Neue Partitionstabelle geschrieben");
  const SfdiskTable table = sfdisk_table(loop.path());
  // sfdisk calls an MBR table dos.
  EXPECT_EQ(table.label, "dos");
  EXPECT_TRUE(table.partitions.empty());
  EXPECT_FALSE(has_row(window(), loop.partition(1)));
  EXPECT_NE(std::string(heading(loop).title().get_text()).find("MBR"), std::string::npos);
  EXPECT_EQ(page().free_rows_of(loop.path()).size(), 1u);
}

TEST_F(PartitionActionsFlow, AStickIsANormalDriveAgainWithOnePartition) {
  PrivateFstab fstab;
  LoopDevice loop(96);
  loop.write_table("label: gpt\nsize=16MiB\nsize=16MiB\n", 2);
  loop.make_filesystem("ext4", "ALT", loop.partition(1));
  rescan(window());
  click(*heading(loop).action_button(TableAction::restore));
  auto& shown = dialog<RestoreDriveWindow>();
  EXPECT_EQ(shown.table(), TableType::mbr);
  EXPECT_EQ(shown.filesystem(), "vfat") << "FAT32 up to 32 GiB";
  EXPECT_EQ(shown.label(), "USB");
  click(shown.go_button());
  answer_alert(question(), "Alles löschen und einrichten");

  ResultWindow& done = result();
  EXPECT_EQ(done.heading(), "Laufwerk wiederhergestellt");
  // 96 MiB less the first MiB in front of the partition leaves 95.0 MiB; an MBR table keeps no
  // copy at the end of the drive as GPT does.
  EXPECT_NE(done.detail().find("1 Partition, FAT32, 95.0 MiB, Bezeichnung USB"), std::string::npos) << done.detail();
  expect_ran(done, "mkfs.fat");
  const SfdiskTable table = sfdisk_table(loop.path());
  EXPECT_EQ(table.label, "dos");
  ASSERT_EQ(table.partitions.size(), 1u);
  EXPECT_EQ(table.partitions[0].type, "c");
  wait_for_rows(window(), {loop.partition(1)});
  EXPECT_FALSE(has_row(window(), loop.partition(2)));
  // Partition 1 had a row before as well; the label USB in place of ALT shows that the row
  // describes the new filesystem.
  EXPECT_EQ(drive_row(window(), loop.partition(1)).record.label, "USB");
}

TEST_F(PartitionActionsFlow, ADrivePreparedForVoidNamesWhatToChooseInTheInstaller) {
  PrivateFstab fstab;
  LoopDevice loop(2700);
  rescan(window());
  click(*heading(loop).action_button(TableAction::void_layout));
  auto& shown = dialog<VoidLayoutWindow>();
  EXPECT_EQ(shown.firmware(), Firmware::uefi);
  EXPECT_EQ(shown.root_filesystem(), "ext4");
  // The value counts in MiB: 64 comes back below as a partition of 64 * 2048 = 131072 sectors.
  shown.swap_spin.set_value(64);
  click(shown.go_button());
  answer_alert(question(), "Alles löschen und vorbereiten");

  ResultWindow& done = result();
  EXPECT_EQ(done.heading(), "Laufwerk für Void vorbereitet");
  for (int n = 1; n <= 3; ++n) EXPECT_NE(done.detail().find(loop.partition(n)), std::string::npos) << done.detail();
  EXPECT_NE(done.detail().find("void-installer"), std::string::npos) << done.detail();
  const SfdiskTable table = sfdisk_table(loop.path());
  EXPECT_EQ(table.label, "gpt");
  // The order is checked too: EFI system partition, swap, then root. Only the swap size is
  // compared, being the one entered in the dialog.
  ASSERT_EQ(table.partitions.size(), 3u);
  EXPECT_EQ(table.partitions[0].type, gpt_type::efi_system);
  EXPECT_EQ(table.partitions[1].type, gpt_type::linux_swap);
  EXPECT_EQ(table.partitions[1].size, 64 * sectors_per_mib);
  EXPECT_EQ(table.partitions[2].type, gpt_type::linux_filesystem);
  wait_for_rows(window(), {loop.partition(1), loop.partition(3)});
  EXPECT_EQ(drive_row(window(), loop.partition(3)).record.fs_type, "ext4");
}

}  // namespace
}  // namespace kelvari::test
