// The drive list grouped by drive, against loop devices the tests make: each drive's heading
// (kind, model, size, table; what the device stands for and the table's free space in its
// tooltip), the device rows below it in the drive's order with their sizes and, mounted, how
// full they are, the free space as rows of their own, in both languages; and each table action
// and Delete Partition offered only where it applies, greyed with the reason where it cannot
// run now.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/texts.hpp"
#include "pages/drive_heading_row.hpp"
#include "pages/free_space_row.hpp"
#include "support/environment.hpp"
#include "support/gui.hpp"
#include "support/inventory_rows.hpp"
#include "support/loop_device.hpp"
#include "support/private_fstab.hpp"
#include "ui/accessible.hpp"

namespace kelvari::test {
namespace {

// The tests lay out partition tables on loop devices of their own, rescan, and then compare the
// rows of the list with the layout. Rows are found by device path, so other drives in the list do
// not disturb.
class DriveGroupsList : public GuiTest {
 protected:
  void SetUp() override {
    // Checked before anything is set up, because a test below mounts over /home; outside a private
    // mount namespace that would reach the running system.
    if (!running_as_root() || !in_private_mount_namespace())
      GTEST_SKIP() << "needs root and a private mount namespace (run it in tools/dev)";
    if (!have_tool("sfdisk") || !have_tool("partx")) GTEST_SKIP() << "needs sfdisk and partx";
    GuiTest::SetUp();
  }
  DisksPage& page() { return window().disks(); }
  DriveHeadingRow& heading(const LoopDevice& loop) {
    DriveHeadingRow* found = page().heading_of(loop.path());
    // A reference cannot say "not found", and the exception makes the test fail with the path
    // instead of going on with a null pointer.
    if (!found) throw std::runtime_error("no heading for " + loop.path());
    return *found;
  }
  // Where the row stands in the list.
  std::size_t place(const Gtk::ListBoxRow* row) {
    // A row that is not in the list gets the number of rows as its place, one past the last.
    const auto& rows = page().rows();
    return static_cast<std::size_t>(std::find(rows.begin(), rows.end(), row) - rows.begin());
  }
};

TEST_F(DriveGroupsList, EachDriveHeadsItsRowsWithSizesUseAndFreeSpaceInBothLanguages) {
  PrivateFstab fstab;
  // The layout on 64 MiB is partition 2 from 1 to 18, a gap to 34, partition 1 from 34 to 50, and
  // the rest to 64. Number order and disk order differ on purpose, so a list sorted by number
  // would be noticed.
  LoopDevice table(64);
  // Partition 2 lies before partition 1; 16 MiB free between them, 14 MiB at the end (less the
  // backup GPT's 33 sectors).
  table.write_table("label: gpt\nstart=34MiB, size=16MiB\nstart=1MiB, size=17MiB\n", 2);
  table.make_filesystem("ext4", "EINS", table.partition(1));
  table.mount_at(make_scratch_dir("eins"), table.partition(1));
  // 4 MiB in a 16 MiB partition is a quarter, which puts the use bar above the 0.2 expected below.
  // It has to be written before the rescan that reads the use.
  write_file(find_mount_point(table.partition(1)) + "/data", std::string(4 << 20, 'x'));
  // Carries its filesystem directly, without a table, for the heading that says so.
  LoopDevice whole(32, "ext4", "GANZ");
  rescan(window());

  DriveHeadingRow& head = heading(table);
  const ShownRow first = drive_row(window(), table.partition(1));
  const ShownRow second = drive_row(window(), table.partition(2));
  const auto free = page().free_rows_of(table.path());
  // Both entries are indexed below, so any other number has to stop the test.
  ASSERT_EQ(free.size(), 2u);
  // In the drive's order: heading, partition 2, the room after it, partition 1, the rest.
  EXPECT_EQ(place(first.row), place(&head) + 3);
  EXPECT_EQ(place(second.row), place(&head) + 1);
  EXPECT_EQ(place(free[0]), place(&head) + 2);
  EXPECT_EQ(place(free[1]), place(&head) + 4);
  EXPECT_EQ(place(page().heading_of(whole.path())), place(drive_row(window(), whole.path()).row) - 1);
  EXPECT_EQ(first.row->facts().drive, table.path());
  EXPECT_EQ(first.row->facts().partition_number, 1);

  ASSERT_NE(first.row->use_bar(), nullptr) << "a mounted filesystem shows how full it is";
  EXPECT_GT(first.row->use_bar()->get_value(), 0.2);
  EXPECT_LT(first.row->use_bar()->get_value(), 1.0);
  // Partition 2 has no filesystem and is not mounted, so it has no bar and its label gives the
  // plain size.
  EXPECT_EQ(second.row->use_bar(), nullptr);

  struct Words {
    bool english;
    std::string loop, table, none, used, serial_or_file, table_free, free;
  };
  // The free total is the sum of both gaps, 16 + 14 = 30 MiB. The 33 sectors of the backup GPT are
  // about 0.02 MiB and vanish when rounded to one decimal.
  for (const Words& w : {Words{false, "Loop-Gerät", "GPT", "keine Partitionstabelle", " belegt", "Loop-Gerät für ",
                               "Frei in der Partitionstabelle: 30.0 MiB", "Freier Bereich "},
                         Words{true, "Loop device", "GPT", "no partition table", " used", "Loop device for ",
                               "Free in the partition table: 30.0 MiB", "Free space "}}) {
    SCOPED_TRACE(w.english ? "English" : "German");
    // head, first, second and free were fetched before the switch and are read after it, so this
    // relies on the language change relabelling the rows in place. If it rebuilt the list, they
    // would have to be looked up again here.
    activate_action(window(), w.english ? "lang_en" : "lang_de");
    EXPECT_EQ(std::string(head.title().get_text()), w.loop + "  " + table.path() + "  ·  64.0 MiB  ·  " + w.table);
    EXPECT_EQ(head.tooltip_text(head.title()), w.serial_or_file + table.image() + "\n" + w.table_free);
    EXPECT_EQ(head.kind_label().get_text(), drive_row(window(), table.partition(1)).kind->get_text());
    EXPECT_EQ(std::string(page().heading_of(whole.path())->title().get_text()),
              w.loop + "  " + whole.path() + "  ·  32.0 MiB  ·  " + w.none);
    // How much a fresh ext4 uses for itself is not fixed, so only the wording and the absence of
    // GiB are compared, not the number.
    const std::string use = first.row->size_label().get_text();
    EXPECT_TRUE(use.ends_with(w.used) && use.find(" GiB") == std::string::npos) << use;
    EXPECT_EQ(std::string(second.row->size_label().get_text()), "17.0 MiB");
    EXPECT_EQ(std::string(drive_row(window(), whole.path()).row->size_label().get_text()), "32.0 MiB");
    EXPECT_EQ(std::string(free[0]->size_label().get_text()), w.free + "16.0 MiB");
    EXPECT_EQ(std::string(free[1]->size_label().get_text()), w.free + "14.0 MiB");
  }
}

// Each loop device stands for one situation, and the table below says what every action must look
// like there: missing, usable, or greyed with its reason.
TEST_F(DriveGroupsList, EachActionIsOfferedWhereItAppliesAndGreyedWithItsReasonWhileItCannotRun) {
  PrivateFstab fstab;
  LoopDevice busy(64);  // a mounted partition and free space
  busy.write_table("label: gpt\nsize=16MiB\n", 1);
  busy.make_filesystem("ext4", "", busy.partition(1));
  busy.mount_at(make_scratch_dir("busy"), busy.partition(1));
  LoopDevice idle(64);  // the same, nothing mounted
  idle.write_table("label: gpt\nsize=16MiB\n", 1);
  LoopDevice full(64);  // an MBR with its four primary partitions, and room after them
  // Uses 16 of 64 MiB, so there is free space, but the MBR has no primary entry left for it.
  full.write_table("label: dos\nsize=4MiB\nsize=4MiB\nsize=4MiB\nsize=4MiB\n", 4);
  LoopDevice whole(32, "ext4");
  LoopDevice large(2700);  // room for the Void layout
  LoopDevice system(64);  // what the running system lives on: /home in the test's namespace
  system.write_table("label: gpt\nsize=16MiB\n", 1);
  system.make_filesystem("ext4", "", system.partition(1));
  system.mount_at("/home", system.partition(1));
  rescan(window());

  using A = TableAction;
  // Turns a button into one word to compare: "no" when there is none because the action does not
  // apply, "usable", or "greyed: " with the tooltip that gives the reason.
  const auto offered = [&](const LoopDevice& loop, A action) {
    DriveHeadingRow& head = heading(loop);
    Gtk::Button* button = head.action_button(action);
    return button ? std::string(button->get_sensitive() ? "usable" : "greyed: " + head.tooltip_text(*button)) : "no";
  };
  const auto on_free = [&](const LoopDevice& loop) {
    // Only the drive's first free row is asked. A drive without such a row gets an answer of its
    // own, to tell it from a free row without a button.
    const auto rows = page().free_rows_of(loop.path());
    if (rows.empty()) return std::string("no free row");
    Gtk::Button* button = rows.front()->action_button(A::new_partition);
    return button ? std::string(button->get_sensitive() ? "usable" : "greyed: " + rows.front()->tooltip_text(*button))
                  : "no";
  };
  const auto delete_on = [&](const std::string& device) {
    DriveRow& row = *drive_row(window(), device).row;
    Gtk::Button* button = row.action_button(RowAction::delete_partition);
    return button ? std::string(button->get_sensitive() ? "usable" : "greyed: " + row.tooltip_text(*button)) : "no";
  };
  // One text for four actions: a single mounted partition blocks every change to the table, even
  // in the free space and from the partition's own row.
  const std::string mounted = "greyed: " + busy.partition(1) + " ist eingehängt: Hängen Sie zuerst aus, was von " +
                              busy.path() + " eingehängt ist.";
  struct Case {
    const LoopDevice* loop;
    std::string new_table, restore, void_layout, free, remove;
  };
  // busy and system are laid out alike and both are mounted, yet the first shows greyed actions
  // and the second none, because of where it is mounted. An empty last field leaves Delete
  // Partition unchecked.
  const std::vector<Case> cases = {
      {&busy, mounted, mounted, "no", mounted, mounted},
      {&idle, "usable", "usable", "no", "usable", "usable"},
      {&full, "usable", "usable", "no", "greyed: Der MBR hat schon vier primäre Partitionen.", "usable"},
      {&whole, "usable", "usable", "no", "no free row", "no"},
      {&large, "usable", "usable", "usable", "no free row", ""},
      {&system, "no", "no", "no", "no", "no"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loop->path());
    EXPECT_EQ(offered(*c.loop, A::new_table), c.new_table);
    EXPECT_EQ(offered(*c.loop, A::restore), c.restore) << "a loop device stands for a stick's image";
    EXPECT_EQ(offered(*c.loop, A::void_layout), c.void_layout);
    EXPECT_EQ(on_free(*c.loop), c.free);
    if (!c.remove.empty()) {
      // A drive without a table has no partition row, so its own device row is asked.
      EXPECT_EQ(delete_on(c.loop == &whole ? whole.path() : c.loop->partition(1)), c.remove);
    }
  }
  EXPECT_FALSE(heading(system).actions_button().get_sensitive()) << "the system's drive is offered nothing";

  // Comes after the table of cases, whose reasons are expected in German. The headings and rows
  // are looked up anew from here on.
  activate_action(window(), "lang_en");
  EXPECT_EQ(heading(idle).action_button(A::new_table)->get_label(), "New Partition Table…");
  EXPECT_EQ(heading(idle).action_button(A::restore)->get_label(), "Make a Normal Drive Again");
  EXPECT_EQ(heading(large).action_button(A::void_layout)->get_label(), "Prepare for Installing Void…");
  EXPECT_EQ(page().free_rows_of(idle.path()).front()->action_button(A::new_partition)->get_label(), "New Partition…");
  EXPECT_EQ(drive_row(window(), idle.partition(1)).row->action_button(RowAction::delete_partition)->get_label(),
            "Delete Partition");
  EXPECT_EQ(on_free(busy), "greyed: " + busy.partition(1) + " is mounted: first unmount what of " + busy.path() +
                               " is mounted.");
  EXPECT_EQ(tooltip_of(heading(idle).actions_button()), "Drive actions for " + idle.path());
}

}  // namespace
}  // namespace kelvari::test
