// The unmount confirmation window: what it shows, that Cancel does nothing, that a new one
// replaces the old, and what confirming does to a loop device of the test's own and its fstab.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

#include "support/shell_command.hpp"
#include "core/mounts.hpp"
#include "core/texts.hpp"
#include "core/fstab.hpp"
#include "mount/unmount_dialog.hpp"
#include "pages/row_texts.hpp"
#include "support/environment.hpp"
#include "support/fstab_forms.hpp"
#include "support/gui.hpp"
#include "support/inventory_rows.hpp"
#include "support/loop_device.hpp"
#include "support/mount_rows.hpp"
#include "support/private_fstab.hpp"
#include "support/stand_ins.hpp"
#include "support/language.hpp"

namespace kelvari::test {
namespace {

using UnmountWindow = GuiTest;

// Only addresses are compared and the argument is never dereferenced, so a caller may pass a
// pointer to a window that has already been destroyed.
bool is_toplevel(const Gtk::Window* window) {
  for (auto* w : Gtk::Window::list_toplevels())
    if (w == window) return true;
  // The address is on no list of top-level windows, which is also the answer for a null pointer.
  return false;
}

// The first label of the dialog: the bold device path and the mount point.
Gtk::Label& heading_of(UnmountDialog& dialog) { return *find_all<Gtk::Label>(dialog).front(); }

// Both strings hold characters with a meaning in Pango markup (<, >, &, quotes). The heading has
// bold text, so a path put in unescaped would be parsed as tags instead of shown. The dialog is
// opened directly, so neither the device nor the directory has to exist.
TEST_F(UnmountWindow, ShowsDeviceAndMountPointLiterally) {
  window().disks().open_unmount_dialog("/dev/<sd&b>\"1'", "/mnt/my <b>&\"data'");
  UnmountDialog* dialog = window().disks().unmount_dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->get_visible());
  EXPECT_TRUE(dialog->get_modal());
  EXPECT_EQ(dialog->get_transient_for(), &window());
  EXPECT_EQ(dialog->get_title(), "Aushängen");
  expect_fits_smallest_display(*dialog);
  EXPECT_EQ(heading_of(*dialog).get_text(), "/dev/<sd&b>\"1'\nEingehängt unter: /mnt/my <b>&\"data'");
  // The box starts ticked: without any action by the user, confirming also removes the fstab
  // entry.
  EXPECT_TRUE(dialog->remove_fstab_check->get_active());
  // The text is the check box's own label: clicking it ticks the box.
  EXPECT_EQ(shown_label(*dialog->remove_fstab_check), "Auch aus /etc/fstab entfernen");
  EXPECT_TRUE(label(*dialog, "Auch aus /etc/fstab entfernen").is_ancestor(*dialog->remove_fstab_check));
  button(*dialog, "Abbrechen");
  EXPECT_TRUE(button(*dialog, "Aushängen").has_css_class("suggested-action"));
}

// An empty mount point leaves the second line of the heading empty: the text is "/dev/sdz1" and a
// line break, without the words "Mounted at". The language is set before the dialog opens, since
// its texts are read straight after.
TEST_F(UnmountWindow, WithoutAMountPointShowsOnlyTheDeviceAndFollowsTheLanguage) {
  ScopedLanguage language(true);
  window().disks().open_unmount_dialog("/dev/sdz1", "");
  UnmountDialog& dialog = *window().disks().unmount_dialog();
  EXPECT_EQ(heading_of(dialog).get_text(), "/dev/sdz1\n");
  EXPECT_EQ(dialog.get_title(), "Unmount");
  label(dialog, "Also remove from /etc/fstab");
  button(dialog, "Cancel");
  button(dialog, "Unmount");
}

TEST_F(UnmountWindow, CancelRunsNothingAndHides) {
  StandIns tools;
  tools.add("umount");
  window().disks().open_unmount_dialog("/dev/sdz1", "/mnt/data");
  UnmountDialog& dialog = *window().disks().unmount_dialog();
  click(button(dialog, "Abbrechen"));
  EXPECT_FALSE(dialog.get_visible());
  EXPECT_TRUE(tools.calls().empty());
  EXPECT_TRUE(alerts().empty());
}

// Only the address of the first dialog is kept. After the second one opens, the pointer is
// compared and no longer read through, because its window should be gone by then.
TEST_F(UnmountWindow, ANewDialogDestroysThePreviousOne) {
  window().disks().open_unmount_dialog("/dev/sdy1", "/mnt/one");
  const UnmountDialog* first = window().disks().unmount_dialog();
  window().disks().open_unmount_dialog("/dev/sdz1", "/mnt/two");
  // Lets the main loop finish pending work before the list of windows is looked at.
  run_until_idle();
  EXPECT_FALSE(is_toplevel(first));
  ASSERT_NE(window().disks().unmount_dialog(), nullptr);
  EXPECT_TRUE(window().disks().unmount_dialog()->get_visible());
  EXPECT_EQ(heading_of(*window().disks().unmount_dialog()).get_text(), "/dev/sdz1\nEingehängt unter: /mnt/two");
}

// Clicks the Unmount button of the device's row and confirms with the box as given. The
// dialog's heading as it was shown goes to heading: once answered, the dialog is gone.
UnmountDialog& confirm_unmount(KelvariWindow& window, const std::string& device, bool remove_from_fstab,
                               std::string* heading = nullptr) {
  click(*own_row(window, device).unmount_button);
  UnmountDialog* dialog = window.disks().unmount_dialog();
  if (!dialog || !dialog->get_visible()) throw std::runtime_error("the Unmount button opened no dialog");
  if (heading) *heading = heading_of(*dialog).get_text();
  dialog->remove_fstab_check->set_active(remove_from_fstab);
  // Counted before the click, so that an alert already open cannot end the wait: with one open
  // before, the wait goes on until there are two.
  const std::size_t before = alerts().size();
  click(button(*dialog, in_language("Aushängen", "Unmount")));
  // The unmount runs as a job; its result alert says when it is done.
  if (!run_until([&] { return alerts().size() > before; }, 20000)) throw std::runtime_error("the unmount did not end");
  // Callers use the reference to check that the dialog is no longer visible. Its heading must come
  // from the copy made above, before the answer was given.
  return *dialog;
}

// Turns the open alerts into pairs of heading and detail, in the order of alerts(). Tests compare
// the whole list, so a surplus or missing alert fails them just as a wrong text does.
std::vector<std::pair<std::string, std::string>> said() {
  std::vector<std::pair<std::string, std::string>> texts;
  for (const auto& a : alerts()) texts.emplace_back(a.heading, a.detail);
  return texts;
}

using Said = std::vector<std::pair<std::string, std::string>>;

// A comment, a blank line and an entry for another filesystem: three kinds of line that removing
// our entry must leave as they are.
const std::string neighbours =
    "# /etc/fstab of the test\n"
    "\n"
    "UUID=aaaa-1111  /  ext4  defaults  0  1\n";

// A loop device mounted at a directory with a space, listed in fstab by Kelvari's entry
// between neighbours, one of whose mount point begins with ours.
class ConfirmedUnmount : public GuiTest {
 protected:
  // Order matters here: the filesystem must exist before its UUID can be read, and the fstab text
  // needs both the UUID and the directory. A skip in the base class only returns from that
  // function, so it is asked for again before a device is made.
  void SetUp() override {
    GuiTest::SetUp();
    if (IsSkipped()) return;
    KELVARI_REQUIRE_ROOT();
    loop = std::make_unique<LoopDevice>(32, "ext4");
    dir = make_scratch_dir("mnt") + "/my data";
    loop->mount_at(dir);
    // White space separates the fields of fstab, so the space in the directory has to be escaped.
    // The 2 added after it gives the mount point ".../my data2", which starts with ours: removal
    // by a mere prefix match would take this line too.
    neighbour = "UUID=cccc-3333  " + escape_fstab_field(dir) + "2  ext4  defaults,noatime,nofail  0  2\n";
    content = neighbours + fstab_entry(uuid_of(loop->path()), dir, "ext4") + neighbour;
    fstab = std::make_unique<PrivateFstab>(content);
  }
  void TearDown() override {
    // An open file keeps its filesystem busy. It is closed here because the loop device is a
    // member and is destroyed only after TearDown; held stays -1 in tests that open none.
    if (held >= 0) close(held);
    GuiTest::TearDown();
  }
  // Opens the dialog with the Unmount button of the device's row, with a marker row in the
  // list that a rebuild removes, and confirms with the box as given.
  void confirm(bool remove_from_fstab) {
    // The rescan comes before the marker is added, otherwise the scan's own rebuild could remove
    // the marker and list_rebuilt() would report a rebuild that the unmount did not cause.
    rescan_fresh(window());
    marker = Gtk::make_managed<Gtk::ListBoxRow>();
    window().disks().drive_list().append(*marker);
    dialog = &confirm_unmount(window(), loop->path(), remove_from_fstab, &heading);
  }
  // Looks for the marker by address among the list's current widgets. The marker is managed by the
  // list and may no longer exist after a rebuild, so it must not be read through.
  bool list_rebuilt() {
    for (auto* w : descendants(window().disks().drive_list()))
      if (w == marker) return false;
    return true;
  }
  std::unique_ptr<LoopDevice> loop;
  std::unique_ptr<PrivateFstab> fstab;
  std::string dir, neighbour, content;
  Gtk::ListBoxRow* marker = nullptr;
  // Null until confirm() has run.
  UnmountDialog* dialog = nullptr;
  std::string heading;  // the dialog's, as it was shown
  int held = -1;
};

TEST_F(ConfirmedUnmount, WithTheBoxTickedUnmountsDropsTheEntryAndRebuildsTheList) {
  confirm(true);
  EXPECT_EQ(heading, loop->path() + "\nEingehängt unter: " + dir);
  EXPECT_FALSE(is_mounted(loop->path()));
  // The content from SetUp without the middle entry: what stood before it and after it is joined
  // with nothing else changed.
  EXPECT_EQ(fstab->read(), neighbours + neighbour);
  EXPECT_TRUE(list_rebuilt());
  // The row is looked up again, since the rebuild replaced the one whose button was clicked.
  const auto rebuilt = own_row(window(), loop->path());
  EXPECT_FALSE(rebuilt.mounted);
  EXPECT_FALSE(rebuilt.in_fstab);
  EXPECT_FALSE(dialog->get_visible());
  EXPECT_EQ(said(), (Said{{"Erfolgreich", "Laufwerk wurde ausgehängt.\nAus /etc/fstab entfernt: 1 Zeile."}}));
}

// The counterpart of the ticked box: the row must come back as not mounted but still in fstab, and
// the message says nothing about fstab at all.
TEST_F(ConfirmedUnmount, WithTheBoxClearedFstabStaysByteForByte) {
  confirm(false);
  EXPECT_FALSE(is_mounted(loop->path()));
  EXPECT_EQ(fstab->read(), content);
  const auto rebuilt = own_row(window(), loop->path());
  EXPECT_FALSE(rebuilt.mounted);
  EXPECT_TRUE(rebuilt.in_fstab);
  EXPECT_EQ(said(), (Said{{"Erfolgreich", "Laufwerk wurde ausgehängt."}}));
}

TEST_F(ConfirmedUnmount, ABusyDeviceShowsTheErrorAndLeavesFstabAndTheList) {
  // The open file makes the real umount refuse. O_CLOEXEC keeps the descriptor out of the programs
  // started later, so this process alone holds the file.
  held = open((dir + "/held").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  ASSERT_GE(held, 0);
  StandIns tools;
  // The calls are recorded while the real umount still runs, so both the number of attempts and
  // its genuine error text can be checked.
  tools.pass_through("umount");
  confirm(true);
  EXPECT_EQ(tools.calls("umount").size(), 2u) << "the forced unmount follows the plain one";
  EXPECT_TRUE(is_mounted(loop->path()));
  EXPECT_EQ(fstab->read(), content);
  // The marker is still in the list: a failed unmount changes nothing that the rows would have to
  // show.
  EXPECT_FALSE(list_rebuilt());
  EXPECT_FALSE(dialog->get_visible());
  // The real umount's own words follow.
  const auto texts = said();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].first, "Aushängen fehlgeschlagen");
  // Only the fixed beginning is compared, up to "umount: ". What follows is the tool's own
  // wording, of which the test asks no more than the word "busy".
  const std::string known = "Konnte Laufwerk nicht aushängen.\nMöglicherweise wird es noch verwendet?\n\numount: ";
  EXPECT_EQ(texts[0].second.substr(0, known.size()), known) << texts[0].second;
  EXPECT_NE(texts[0].second.find("busy"), std::string::npos) << texts[0].second;
}

// The unmount itself succeeds, so the alert keeps the heading of a success and tells of the failed
// fstab change in its detail. One alert carries both, and the file keeps its content.
TEST_F(ConfirmedUnmount, AnFstabThatCannotBeRewrittenIsToldWithTheSuccess) {
  fstab->make_read_only();
  ScopedLanguage language(true);
  confirm(true);
  EXPECT_FALSE(is_mounted(loop->path()));
  EXPECT_EQ(fstab->read(), content);
  EXPECT_EQ(said(), (Said{{"Success", "Drive has been unmounted.\nBut /etc/fstab could not be updated; its entries "
                                      "are still in it."}}));
}

// A partition that fstab names in every form mount reads, mounted at a directory with a space.
class UnmountOfANamedPartition : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    if (IsSkipped()) return;
    KELVARI_REQUIRE_ROOT();
    KELVARI_REQUIRE_TOOL("parted");
    partition = std::make_unique<NamedPartition>();
  }
  // Mounts only if the partition is not mounted. A second mount on the same directory would lie on
  // top of the first, and a single umount would then leave the partition mounted.
  void mount_again() {
    if (!is_mounted(partition->node())) partition->disk().mount_at(partition->dir(), partition->node());
  }
  std::unique_ptr<NamedPartition> partition;
};

// The look-alike lines resemble the partition's own without naming it. They have to survive in
// each case, alone or beside lines that do name it.
TEST_F(UnmountOfANamedPartition, TheResultSaysHowManyLinesOfFstabNamedTheDrive) {
  std::string looks_alike;
  for (const auto& form : partition->look_alikes()) looks_alike += form.line;
  // Each case gives the file before, the file after and the sentence expected. They cover several
  // lines removed (plural), one line removed (singular) and none removed, the last in both
  // languages with the file unchanged.
  const struct {
    bool english;
    std::string fstab, after, detail;
  } cases[] = {
      {false, partition->fstab(), partition->fstab_without_its_lines(),
       "Laufwerk wurde ausgehängt.\nAus /etc/fstab entfernt: " + std::to_string(partition->lines_of_it()) + " Zeilen."},
      {true, looks_alike + partition->source_forms()[0].line, looks_alike,
       "Drive has been unmounted.\nRemoved from /etc/fstab: 1 line."},
      {false, looks_alike, looks_alike, "Laufwerk wurde ausgehängt.\nIn /etc/fstab stand keine Zeile für dieses Laufwerk."},
      {true, looks_alike, looks_alike, "Drive has been unmounted.\nNo line of /etc/fstab named this drive."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.detail);
    ScopedLanguage language(c.english);
    PrivateFstab fstab(c.fstab);
    // The previous round left the partition unmounted. The mount and the private fstab both come
    // before the rescan, so that the row is built from this round's state.
    mount_again();
    rescan_fresh(window());
    std::string heading;
    confirm_unmount(window(), partition->node(), true, &heading);
    EXPECT_EQ(heading,
              partition->node() + "\n" + in_language("Eingehängt unter: ", "Mounted at: ") + partition->dir());
    EXPECT_FALSE(is_mounted(partition->node()));
    EXPECT_EQ(fstab.read(), c.after);
    EXPECT_EQ(said(), (Said{{c.english ? "Success" : "Erfolgreich", c.detail}}));
    // Alerts left open would be counted by said() in the next round, which expects exactly one.
    for (const auto& a : alerts()) close_window(*a.window);
  }
}

// Each round tries one way of naming the partition, alone after the neighbours. It is seen first
// unmounted but listed, then mounted, then with its line removed.
TEST_F(UnmountOfANamedPartition, TheRowIsInFstabUnderEachFormAndFreeOnceItsLinesAreRemoved) {
  const std::string node = partition->node();
  for (const auto& form : partition->source_forms()) {
    SCOPED_TRACE(form.name);
    PrivateFstab fstab(neighbours + form.line);
    // Every round begins with the partition mounted, because the last step of the round before
    // mounts it again.
    sh(Command("umount").arg(partition->dir()).str());
    rescan_fresh(window());
    auto before = drive_row(window(), node);
    EXPECT_TRUE(before.record.in_fstab);
    EXPECT_FALSE(before.record.mounted);
    EXPECT_EQ(before.target->get_label(), "(In fstab, nicht aktiv)");
    // A partition that fstab already names cannot be ticked in the list. The same check box must
    // become usable once the line is gone.
    EXPECT_FALSE(before.check->is_sensitive());

    mount_again();
    rescan_fresh(window());
    EXPECT_EQ(drive_row(window(), node).target->get_label(), partition->dir());
    confirm_unmount(window(), node, true);
    EXPECT_EQ(fstab.read(), neighbours);
    const auto after = drive_row(window(), node);
    EXPECT_FALSE(after.record.in_fstab);
    EXPECT_FALSE(after.record.mounted);
    EXPECT_TRUE(after.check->is_sensitive());
    // With no fstab line and no mount left to take a directory from, the row falls back to the
    // default target worked out from the UUID.
    EXPECT_EQ(after.target->get_label(), default_target(after.record.uuid));
    for (const auto& a : alerts()) close_window(*a.window);
    mount_again();
  }
}

}  // namespace
}  // namespace kelvari::test
