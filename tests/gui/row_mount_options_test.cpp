// The mount options from the drive list: a ticked row's Options… opens the form, the row keeps
// what it hands back and shows the line it will write, and Apply mounts and writes exactly that;
// a row that /etc/fstab lists offers Edit Options… in its menu, which rewrites that line's options
// and nothing else of the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "core/fstab.hpp"
#include "core/mounts.hpp"
#include "core/texts.hpp"
#include "mount/mount_options_window.hpp"
#include "pages/boot_summary.hpp"
#include "support/environment.hpp"
#include "support/gui.hpp"
#include "support/inventory_rows.hpp"
#include "support/loop_device.hpp"
#include "support/mount_rows.hpp"
#include "support/private_fstab.hpp"
#include "support/shell_command.hpp"
#include "ui/accessible.hpp"
#include "ui/result_window.hpp"

namespace kelvari::test {
namespace {

const std::string base = "# /etc/fstab of the test\nUUID=aaaa-1111  /  ext4  defaults  0  1\n";

// The options the kernel applies to the mount of the device, one by one.
std::vector<std::string> kernel_options(const std::string& device) {
  std::string listed = output_of(Command("findmnt").arg("-n").arg("-o").arg("VFS-OPTIONS").arg("--source").arg(device).str());
  std::vector<std::string> options;
  std::istringstream parts(listed.substr(0, listed.find('\n')));
  for (std::string option; std::getline(parts, option, ',');) options.push_back(option);
  return options;
}

bool holds(const std::vector<std::string>& options, const std::string& option) {
  return std::find(options.begin(), options.end(), option) != options.end();
}

// The result window that comes next.
ResultWindow* next_result() {
  ResultWindow* found = nullptr;
  run_until(
      [&] {
        for (const Alert& alert : alerts())
          if (auto* result = dynamic_cast<ResultWindow*>(alert.window)) found = result;
        return found != nullptr;
      },
      60000);
  return found;
}

class RowMountOptions : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    if (IsSkipped()) return;
    KELVARI_REQUIRE_ROOT();
    write_file(xbps_state_file(), "e2fsprogs\n");
  }
  MountOptionsWindow& form() {
    MountOptionsWindow* shown = window().disks().options_window();
    if (!shown) throw std::runtime_error("no options form is open");
    if (!run_until([shown] { return shown->ready(); }, 30000)) throw std::runtime_error("the form did not fill");
    run_until_idle();
    return *shown;
  }
};

TEST_F(RowMountOptions, ATickedRowsOptionsAreWhatApplyMountsAndWrites) {
  PrivateFstab fstab(base);
  LoopDevice loop(32, "ext4");
  rescan_fresh(window());
  const std::string dir = make_scratch_dir("mnt") + "/stick";
  DriveRow& row = *drive_row(window(), loop.path()).row;
  EXPECT_FALSE(row.options_button().get_visible()) << "offered once the row is ticked";
  choose_target(own_row(window(), loop.path()), dir);
  run_until_idle();
  ASSERT_TRUE(row.options_button().get_visible());
  EXPECT_EQ(row.options_button().get_label(), "Optionen…");
  EXPECT_EQ(tooltip_of(row.options_button()), row.tooltip_text(row.options_button()));

  click(row.options_button());
  MountOptionsWindow& shown = form();
  EXPECT_EQ(shown.get_transient_for(), &window());
  const std::string uuid = uuid_of(loop.path());
  EXPECT_EQ(shown.shown_line(), "UUID=" + uuid + "  " + dir + "  ext4  defaults,noatime,nofail  0  2")
      << "the row's target, and no owner without a desktop user";
  shown.read_only_check->set_active(true);
  shown.at_boot_check->set_active(false);
  run_until_idle();
  const std::string line = "UUID=" + uuid + "  " + dir + "  ext4  defaults,noatime,nofail,ro,noauto  0  2";
  EXPECT_EQ(shown.shown_line(), line);
  click(*shown.accept_button);
  run_until_idle();
  EXPECT_FALSE(shown.get_visible());
  EXPECT_EQ(fstab.read(), base) << "the form writes nothing itself";
  ASSERT_TRUE(row.choice().options);
  EXPECT_TRUE(row.choice().options->read_only);
  // The row says what it will write, and a language switch keeps the choice.
  EXPECT_NE(tooltip_of(row.options_button()).find(line), std::string::npos) << tooltip_of(row.options_button());
  activate_action(window(), "lang_en");
  EXPECT_EQ(row.options_button().get_label(), "Options…");
  EXPECT_EQ(tooltip_of(row.options_button()), "Writes to /etc/fstab: " + line);
  // Opened again, the form starts from the row's choice.
  click(row.options_button());
  EXPECT_TRUE(form().read_only_check->get_active());
  click(*form().cancel_button);
  run_until_idle();

  click(window().disks().apply_button());
  ASSERT_TRUE(run_until([&] { return !window().disks().applying(); }, 60000));
  EXPECT_EQ(fstab.read(), base + line + "\n");
  EXPECT_EQ(find_mount_point(loop.path()), dir);
  const std::vector<std::string> mounted = kernel_options(loop.path());
  EXPECT_TRUE(holds(mounted, "ro")) << "mounted as the line says";
  EXPECT_TRUE(holds(mounted, "noatime"));
  ResultWindow* result = next_result();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->heading(), "Successfully applied!");
  EXPECT_NE(result->report().find("$ mount -t ext4 -o defaults,noatime,nofail,ro,noauto " + loop.path() + " " + dir),
            std::string::npos)
      << result->report();
}

TEST_F(RowMountOptions, EditOptionsFromTheRowMenuRewritesOnlyThatLine) {
  LoopDevice listed(32, "ext4"), free_drive(32, "ext4");
  const std::string dir = make_scratch_dir("listed");
  const std::string line = "UUID=" + uuid_of(listed.path()) + "\t" + dir + "   ext4 defaults 0 2";
  const std::string before = base + line + "\n/dev/sr0 /media/cdrom udf noauto 0 0\n";
  PrivateFstab fstab(before);
  rescan_fresh(window());
  EXPECT_EQ(drive_row(window(), free_drive.path()).row->action_button(DriveRow::Action::edit_options), nullptr)
      << "a row that fstab does not list has no line to edit";
  DriveRow& row = *drive_row(window(), listed.path()).row;
  Gtk::Button* edit = row.action_button(DriveRow::Action::edit_options);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->get_label(), "Optionen bearbeiten…");
  EXPECT_TRUE(edit->get_sensitive());

  click(*edit);
  MountOptionsWindow& shown = form();
  EXPECT_EQ(shown.shown_line(), line) << "the line as it stands, found by its UUID";
  shown.at_boot_check->set_active(false);
  run_until_idle();
  const std::string new_line = "UUID=" + uuid_of(listed.path()) + "\t" + dir + "   ext4 defaults,noauto 0 2";
  EXPECT_EQ(shown.shown_line(), new_line);
  click(*shown.accept_button);
  ResultWindow* result = next_result();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->heading(), "Optionen gespeichert");
  EXPECT_EQ(fstab.read(), base + new_line + "\n/dev/sr0 /media/cdrom udf noauto 0 0\n");
  EXPECT_FALSE(is_mounted(listed.path())) << "the trial mount is gone";
  // A changed fstab: its result offers the boot check, and the list's summary line checks again.
  ASSERT_NE(result->action_button(), nullptr);
  EXPECT_EQ(result->action_button()->get_label(), "Startprüfung…");
  EXPECT_TRUE(window().disks().boot_summary().get_visible());
  close_window(*result);
  // The list follows: the row is still one of fstab's.
  wait_for_drive_list(window());
  EXPECT_TRUE(drive_row(window(), listed.path()).record.in_fstab);
}

}  // namespace
}  // namespace kelvari::test
