// The drive actions over a real main window: each tells its result in the result window, whose
// Details name every command it ran with its exit status and what it printed, failure and
// success alike; Remove Entry asks first with the lines it would take out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>

#include "core/fstab.hpp"
#include "core/mounts.hpp"
#include "core/texts.hpp"
#include "mount/drive_actions.hpp"
#include "support/environment.hpp"
#include "support/gui.hpp"
#include "support/loop_device.hpp"
#include "support/private_fstab.hpp"
#include "support/stand_ins.hpp"
#include "ui/result_window.hpp"

namespace kelvari::test {
namespace {

// Each test starts with an ext4 loop device, a mount directory and the fstab line that joins the
// two. The table-driven test replaces all three for every case, which is why loop, fstab and tools
// are pointers.
class DriveActions : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    if (IsSkipped()) return;
    KELVARI_REQUIRE_ROOT();
    loop = std::make_unique<LoopDevice>(32, "ext4");
    dir = make_scratch_dir("action") + "/stick";
    // A whole line with its newline: it is appended to others as it stands, and loses its last
    // character where a test looks for it inside a longer text.
    entry = fstab_entry(uuid_of(loop->path()), dir, "ext4");
  }
  void TearDown() override {
    // Also reached when a test stopped halfway; the open file would otherwise keep the mount at
    // dir busy.
    if (held >= 0) close(held);
    jobs.reset();
    GuiTest::TearDown();
  }
  // The alert that comes next, once it is there.
  Alert next_alert() {
    // An ASSERT cannot be used in a function that returns a value, so a timeout is recorded as a
    // failure and an empty Alert goes back to the caller.
    EXPECT_TRUE(run_until([] { return !alerts().empty(); }, 30000));
    return alerts().empty() ? Alert{} : alerts().back();
  }

  // The result window that comes next, once it is there.
  ResultWindow* next_result() {
    ResultWindow* found = nullptr;
    // Passes over alerts of other kinds, such as a question, and keeps waiting. With several
    // result windows the last in the list wins.
    run_until(
        [&] {
          for (const Alert& alert : alerts())
            if (auto* result = dynamic_cast<ResultWindow*>(alert.window)) found = result;
          return found != nullptr;
        },
        30000);
    return found;
  }
  // Keeps a file in the mount at dir open, so that the kernel refuses to unmount it.
  void hold_busy() {
    // Call it after mount_at(), or the file would be created in the directory beneath the mount
    // and hold nothing. O_CLOEXEC keeps the descriptor out of the tools that are started, so this
    // process alone is the user of the mount.
    held = open((dir + "/held").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
  }

  std::unique_ptr<JobLayer> jobs = std::make_unique<JobLayer>();
  std::unique_ptr<LoopDevice> loop;
  std::string dir, entry;
  // Below zero means that no file is held; 0 would be a valid descriptor.
  int held = -1;
  std::unique_ptr<PrivateFstab> fstab;
  std::unique_ptr<StandIns> tools;
  // A line of another filesystem, there to show that adding or removing an entry leaves its
  // neighbours alone.
  const std::string others = "UUID=aaaa-1111  /  ext4  defaults  0  1\n";
};

// The block of the report that holds `part`: one step, from its number to the blank line after it.
std::string step_holding(const std::string& report, const std::string& part) {
  // The first place that holds the part decides. For the report "A\n\nB x\n\nC" and the part "x",
  // the blank line before is at 1 and the one after at 6, so the result is "\n\nB x". Without a
  // blank line on one side the block reaches to that end of the report.
  const std::size_t at = report.find(part);
  if (at == std::string::npos) return {};
  const std::size_t start = report.rfind("\n\n", at);
  const std::size_t end = report.find("\n\n", at);
  return report.substr(start == std::string::npos ? 0 : start, end == std::string::npos ? std::string::npos : end - start);
}

// A step the Details must show: the line that names it (the command as "$ ..." or the step's
// title) and what its block says (the exit status, a line of output, what it did).
struct Shown {
  std::string names;
  std::vector<std::string> says;
};

// start and steps are functions because loop, dir and entry change for each case: they read the
// members when called, not when the table is built.
struct ActionCase {
  const char* name;
  // Sets the drive up and starts the action (answering a question it asks first).
  std::function<void()> start;
  std::string heading;
  std::function<std::vector<Shown>()> steps;
};

// Built with the same "$ " that marks a command in the report, so the text finds the step of
// exactly this command. "$ umount /dev/loop0" does not match inside "$ umount -f /dev/loop0",
// which keeps the two unmount attempts apart.
std::string command_line(const Argv& argv) { return "$ " + shown_command(argv); }

TEST_F(DriveActions, EachResultNamesTheCommandsItRanWithTheirStatusAndOutput) {
  write_file(xbps_state_file(), "e2fsprogs\n");
  is_english = true;
  const std::vector<ActionCase> cases = {
      {"Apply",
       [this] {
         // Starts without the entry, since Apply is to add it.
         fstab = std::make_unique<PrivateFstab>(others);
         run_apply(window(), *jobs, {{loop->path(), uuid_of(loop->path()), "ext4", dir}}, {}, {});
       },
       "Successfully applied!",
       [this] {
         return std::vector<Shown>{
             {command_line({"mount", "-t", "ext4", "-o", "defaults,noatime,nofail", loop->path(), dir}),
              {"exit status 0"}},
             {"Add the entry to /etc/fstab", {"Added: " + entry.substr(0, entry.size() - 1)}}};
       }},
      {"Apply, mount refusing",
       [this] {
         fstab = std::make_unique<PrivateFstab>(others);
         tools = std::make_unique<StandIns>();
         // The message goes to stderr, and the expected "   | " line shows that this stream
         // reaches the Details too. 32 is the status mount itself gives for a failed mount.
         tools->script("mount", "echo 'mount: /x: wrong fs type, bad option, bad superblock.' >&2; exit 32");
         run_apply(window(), *jobs, {{loop->path(), uuid_of(loop->path()), "ext4", dir}}, {}, {});
       },
       "Mounting failed",
       [this] {
         return std::vector<Shown>{
             {command_line({"mount", "-t", "ext4", "-o", "defaults,noatime,nofail", loop->path(), dir}),
              {"exit status 32", "   | mount: /x: wrong fs type, bad option, bad superblock."}}};
       }},
      {"Unmount",
       [this] {
         fstab = std::make_unique<PrivateFstab>(others + entry);
         loop->mount_at(dir);
         run_unmount(window(), *jobs, loop->path(), true);
       },
       "Success",
       [this] {
         return std::vector<Shown>{{command_line({"umount", loop->path()}), {"exit status 0"}},
                                   {"Remove the lines of " + loop->path() + " from /etc/fstab",
                                    {"Removed: 1 line", entry.substr(0, entry.size() - 1)}}};
       }},
      {"Unmount, busy",
       [this] {
         fstab = std::make_unique<PrivateFstab>(others + entry);
         loop->mount_at(dir);
         // The file must be open before the action starts, as it is what makes both the plain and
         // the forced umount end with 32.
         hold_busy();
         run_unmount(window(), *jobs, loop->path(), true);
       },
       "Unmount failed",
       [this] {
         return std::vector<Shown>{{command_line({"umount", loop->path()}), {"exit status 32", "busy"}},
                                   {command_line({"umount", "-f", loop->path()}), {"exit status 32", "busy"}}};
       }},
      {"Mount Now",
       [this] {
         fstab = std::make_unique<PrivateFstab>(others + entry);
         run_mount_now(window(), *jobs, loop->path());
       },
       "Mounted",
       [this] {
         // The mount names its source by UUID and not by the device path, hence a second step that
         // looks whether this very device got mounted.
         return std::vector<Shown>{
             {command_line({"mount", "--options-source-force", "UUID=" + uuid_of(loop->path()), dir}),
              {"exit status 0"}},
             {"Check that " + loop->path() + " is what got mounted", {loop->path() + " is mounted."}}};
       }},
      {"Mount Now, an option ext4 does not know",
       [this] {
         // Written by hand instead of through fstab_entry(), to get an option into the line that
         // makes the ext4 mount fail.
         fstab = std::make_unique<PrivateFstab>(others + "UUID=" + uuid_of(loop->path()) + "  " + dir +
                                                  "  ext4  defaults,no_such_option  0  2\n");
         run_mount_now(window(), *jobs, loop->path());
       },
       "Could not mount",
       [this] {
         return std::vector<Shown>{
             {command_line({"mount", "--options-source-force", "UUID=" + uuid_of(loop->path()), dir}),
              {"exit status 32", "   | mount: "}}};
       }},
      {"Remove Entry",
       [this] {
         fstab = std::make_unique<PrivateFstab>(others + entry);
         confirm_remove_entry(window(), *jobs, loop->path());
         // The question has to be answered here: next_result() ignores it and would wait in vain
         // for a result.
         const Alert question = next_alert();
         answer_alert(question, "Remove");
       },
       "Entry removed",
       [this] {
         return std::vector<Shown>{{"Remove the lines of " + loop->path() + " from /etc/fstab",
                                    {"— done", "Removed: 1 line", entry.substr(0, entry.size() - 1)}}};
       }},
      {"Safely Remove",
       [this] {
         loop->mount_at(dir);
         run_safe_removal(window(), *jobs, loop->path());
       },
       "The drive can be removed",
       [this] {
         return std::vector<Shown>{{"Look for anything else that uses " + loop->path(), {"Nothing else uses i"}},
                                   {command_line({"umount", dir}), {"exit status 0"}},
                                   {"Write everything to " + loop->path(), {"— done"}}};
       }},
      {"Safely Remove, busy",
       [this] {
         loop->mount_at(dir);
         hold_busy();
         run_safe_removal(window(), *jobs, loop->path());
       },
       "The drive is still in use",
       [this] {
         // The program found is the test itself, which holds the file open, so the expected PID is
         // its own.
         return std::vector<Shown>{{command_line({"umount", dir}), {"exit status 32", "   | umount: ", "busy"}},
                                   {"Look for programs that use " + dir, {"(PID " + std::to_string(getpid()) + ")"}}};
       }},
  };
  for (const ActionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The device, directory and line must be new before start(), which reads all three. The entry
    // carries the UUID of the new device and would not fit the old one.
    loop = std::make_unique<LoopDevice>(32, "ext4");
    dir = make_scratch_dir("action") + "/stick";
    entry = fstab_entry(uuid_of(loop->path()), dir, "ext4");
    c.start();
    ResultWindow* result = next_result();
    ASSERT_NE(result, nullptr) << "no result window";
    EXPECT_EQ(result->heading(), c.heading);
    const std::string report = result->report();
    for (const Shown& step : c.steps()) {
      // An empty block means that the step is not in the report; the assertion then prints the
      // whole report, as looking for its parts would say nothing more.
      const std::string block = step_holding(report, step.names);
      ASSERT_FALSE(block.empty()) << step.names << "\nis not in:\n" << report;
      for (const std::string& part : step.says) EXPECT_NE(block.find(part), std::string::npos) << part << "\nin:\n" << block;
    }
    // Nothing may carry over into the next case. The file is closed before the loop device goes,
    // since it keeps the mount busy, and the old result window is closed because next_result()
    // would otherwise find it at once.
    if (held >= 0) close(held);
    held = -1;
    for (const Alert& alert : alerts()) close_window(*alert.window);
    run_until_idle();
    loop.reset();
    fstab.reset();
    tools.reset();
  }
}

TEST_F(DriveActions, MountNowMountsThroughTheLineAndSaysWhere) {
  // This local hides the member of the same name and ends with the test body.
  PrivateFstab fstab(others + entry);
  bool done = false;
  run_mount_now(window(), *jobs, loop->path(), [&](const MountNowResult&) { done = true; });
  const Alert alert = next_alert();
  EXPECT_TRUE(done);
  EXPECT_EQ(alert.heading, "Eingehängt");
  EXPECT_NE(alert.detail.find(dir), std::string::npos) << alert.detail;
  // Asks the system for the mount point as well, so a correct message without a mount would not
  // pass.
  EXPECT_EQ(find_mount_point(loop->path()), dir);
}

TEST_F(DriveActions, RemoveEntryNamesTheLinesFirstAndRemovesThemOnlyWhenConfirmed) {
  PrivateFstab fstab(others + entry);
  is_english = true;
  int done = 0;
  // Counts the calls, so the test sees both that Cancel makes none and that Remove makes exactly
  // one.
  confirm_remove_entry(window(), *jobs, loop->path(), [&](const RemoveEntryResult&) { ++done; });
  Alert question = next_alert();
  EXPECT_EQ(question.heading, "Remove the entry of " + loop->path() + " from /etc/fstab?");
  EXPECT_NE(question.detail.find(entry.substr(0, entry.size() - 1)), std::string::npos) << question.detail;
  answer_alert(question, "Cancel");
  run_until_idle();
  EXPECT_EQ(done, 0);
  // The whole file is compared, so even a changed blank would show.
  EXPECT_EQ(fstab.read(), others + entry);

  confirm_remove_entry(window(), *jobs, loop->path(), [&](const RemoveEntryResult&) { ++done; });
  question = next_alert();
  answer_alert(question, "Remove");
  // Waits for the callback and the alert together, so neither has to come first.
  ASSERT_TRUE(run_until([&] { return done == 1 && !alerts().empty(); }, 30000));
  EXPECT_EQ(alerts().back().heading, "Entry removed");
  EXPECT_EQ(fstab.read(), others);
}

TEST_F(DriveActions, SafeRemovalOfALoopDeviceUnmountsItAndSaysItCanBePulledOut) {
  loop->mount_at(dir);
  RemovalResult seen;
  run_safe_removal(window(), *jobs, loop->path(), [&](const RemovalResult& result) { seen = result; });
  const Alert alert = next_alert();
  // A loop device ends as flushed_only, and the user is still told that the drive can be removed.
  EXPECT_EQ(seen.status, RemovalStatus::flushed_only);
  EXPECT_EQ(alert.heading, "Das Laufwerk kann entfernt werden");
  EXPECT_FALSE(is_mounted(loop->path()));
}

}  // namespace
}  // namespace kelvari::test
