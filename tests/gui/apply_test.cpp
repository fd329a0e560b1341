// The Apply button on the rows of the test's own loop devices: what gets mounted and entered,
// and what the alerts say, with success claimed only when it is true.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "support/shell_command.hpp"
#include "core/jobs.hpp"
#include "core/mounts.hpp"
#include "core/texts.hpp"
#include "core/fstab.hpp"
#include "mount/unmount_dialog.hpp"
#include "support/environment.hpp"
#include "support/gui.hpp"
#include "support/loop_device.hpp"
#include "support/main_loop_watch.hpp"
#include "support/mount_rows.hpp"
#include "support/private_fstab.hpp"
#include "support/stand_ins.hpp"

namespace kelvari::test {
namespace {

// The tests compare the whole file with this text plus the entries they expect, so a changed or
// lost byte of the old content fails them too.
const std::string base = "# /etc/fstab of the test\nUUID=aaaa-1111  /  ext4  defaults  0  1\n";

// An alert's text as a plain value. The defaulted comparison also gives ==, and orders by heading
// first, then by detail, which is the order said() sorts in.
struct Said {
  std::string heading, detail;
  auto operator<=>(const Said&) const = default;
};
// Lets a failed comparison print the texts instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Said& s) { return out << s.heading << " / " << s.detail; }

// The open alerts, sorted: all of them are on screen at once when Apply returns, and the
// toolkit does not keep their order.
std::vector<Said> said() {
  std::vector<Said> texts;
  for (const auto& a : alerts()) texts.push_back({a.heading, a.detail});
  // Expected lists have to be written in this order: "Erfolgreich ausgeführt!" comes before "Nicht
  // eingehängt", hence {applied, not_empty} in the tests below.
  std::sort(texts.begin(), texts.end());
  return texts;
}

// The devices in the order of the drive list, which is libblkid's and the order Apply walks.
std::vector<std::string> in_list_order(KelvariWindow& w, const std::vector<std::string>& devices) {
  std::vector<std::string> order;
  for (const auto& p : w.disks().partitions())
    if (std::find(devices.begin(), devices.end(), p.device) != devices.end()) order.push_back(p.device);
  // The callers index the result, so a device missing from the list must stop the test here and
  // not be read past the end.
  if (order.size() != devices.size()) throw std::runtime_error("not every device is listed");
  return order;
}

// German, the language the tests run in unless they set is_english.
const Said applied{"Erfolgreich ausgeführt!", "Die Laufwerke wurden eingehängt."};
const Said not_empty{"Nicht eingehängt", "Das Verzeichnis ist nicht leer!"};
const Said nothing_ticked{"Nichts zu tun", "Kein freies Laufwerk ist angehakt."};

// Each test works on loop devices of its own and a private fstab, and reads the result from the
// system (mounts, file content) as well as from the alerts.
class Apply : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // A skip inside the base SetUp only returns from that function, so it has to be asked for here
    // before going on.
    if (IsSkipped()) return;
    KELVARI_REQUIRE_ROOT();
    write_file(xbps_state_file(), "e2fsprogs\n");
  }
  // Clicks Apply and waits for its end to be shown: the mounts run on a worker.
  void apply() {
    // The click only starts the work. applying() turns false at its end, and the idle run
    // afterwards lets the alerts appear before said() collects them.
    click(window().disks().apply_button());
    ASSERT_TRUE(run_until([&] { return !window().disks().applying(); }, 60000));
    run_until_idle();
  }
  // Makes the stand-in's installations wait until the file gate exists, ten seconds at most, as
  // a slow download would.
  static void held_installation(StandIns& tools, const std::string& gate) {
    // 200 rounds of 0.05 seconds make the ten seconds; after that the installation goes on even
    // without the gate. REAL_PATH as PATH makes exec look for the command there and not start this
    // script again.
    tools.script("xbps-install", "for i in $(seq 200); do [ -e " + shell_word(gate) +
                                     " ] && break; sleep 0.05; done\nPATH=$REAL_PATH exec xbps-install \"$@\"");
  }
  // Only the parent directory is made; the path itself does not exist yet, so Apply has to create
  // it. A test that needs it beforehand makes it itself.
  std::string target(const std::string& name) { return make_scratch_dir("mnt") + "/" + name; }
};

// The plain case from end to end: mount, entry, alert and rebuilt list.
TEST_F(Apply, MountsTheTickedRowWithItsEntryAndSaysSo) {
  PrivateFstab fstab(base);
  LoopDevice loop(32, "ext4");
  rescan_fresh(window());
  const auto row = own_row(window(), loop.path());
  // The space is on purpose: the mount point holds it as it is, while in fstab, where blanks
  // separate the fields, it has to be escaped (my\040data).
  const std::string dir = target("my data");
  choose_target(row, dir);
  apply();
  EXPECT_EQ(find_mount_point(loop.path()), dir);
  // The entry is spelled out here, where later tests use fstab_entry, so this line pins its
  // format: nofail lets the boot go on without the drive, and pass 2 checks it after the root
  // filesystem.
  EXPECT_EQ(fstab.read(), base + "UUID=" + uuid_of(loop.path()) + "  " + escape_fstab_field(dir) +
                              "  ext4  defaults,noatime,nofail  0  2\n");
  // Mounted as the entry says, so the next boot mounts it the same way.
  EXPECT_NE(output_of(Command("findmnt").arg("-n").arg("-o").arg("VFS-OPTIONS").arg("--source").arg(loop.path()).str())
                .find("noatime"),
            std::string::npos);
  EXPECT_EQ(said(), std::vector<Said>{applied});
  // The rebuilt list shows the row mounted and finds it in fstab by its UUID.
  const auto rebuilt = own_row(window(), loop.path());
  // Read from a row looked up again, because Apply rebuilds the list and the earlier row belongs
  // to the old one.
  EXPECT_TRUE(rebuilt.mounted);
  EXPECT_TRUE(rebuilt.in_fstab);
}

// The gate holds the installation open while the main loop is measured, so work done on the main
// loop would show as a long gap.
TEST_F(Apply, TheWindowKeepsDrawingWhileTheToolsAreInstalledAndTheRowMountedAndASecondClickWaits) {
  PrivateFstab fstab(base);
  // With no package installed even the ext4 row needs xbps-install, which gives the gate something
  // to hold.
  write_file(xbps_state_file(), "");
  LoopDevice loop(32, "ext4");
  rescan_fresh(window());
  const std::string dir = target("slow");
  choose_target(own_row(window(), loop.path()), dir);
  StandIns tools;
  const std::string gate = make_scratch_dir("gate") + "/open";
  held_installation(tools, gate);
  // Clicked directly, since apply() would wait for an end that cannot come in time while the gate
  // is shut.
  click(window().disks().apply_button());
  EXPECT_FALSE(window().disks().apply_button().get_sensitive());
  // Called directly, as a click that slipped through would: it must not start the row again.
  window().disks().on_apply_clicked();
  // From the start of the installation to the worker's end: the toolkit's redraw of the clicked
  // button and the rebuild of the list afterwards are not the work.
  ASSERT_TRUE(run_until([&] { return !tools.calls("xbps-install").empty(); }, 60000));
  ASSERT_TRUE(window().jobs().holding()) << "the installation did not run on a worker";
  LoopWatch watch;
  // Half a second with the installation still waiting at the gate; only then is the gate opened
  // and the mount measured as well.
  watch.run_for(std::chrono::milliseconds(500));
  write_file(gate, "");
  ASSERT_TRUE(watch.run_until([&] { return !window().jobs().holding(); }));
  // Taken before waiting for applying() to end, so that the rebuild of the list does not count.
  const auto longest = watch.longest();
  ASSERT_TRUE(watch.run_until([&] { return !window().disks().applying(); }));
  run_until_idle();
  EXPECT_LT(longest, window_gap_limit) << "the main loop stood still for " << longest.count() << " ms";
  EXPECT_TRUE(window().disks().apply_button().get_sensitive());
  // One call shows that the second on_apply_clicked started nothing.
  EXPECT_EQ(tools.calls("xbps-install").size(), 1u);
  EXPECT_EQ(find_mount_point(loop.path()), dir);
  EXPECT_EQ(fstab.read(), base + fstab_entry(uuid_of(loop.path()), dir, "ext4"));
  EXPECT_EQ(said(), std::vector<Said>{applied});
}

// The installation of the second row's tools fails; the first row goes on.
TEST_F(Apply, AFailedInstallationStopsOnlyItsRowAndSaysWhy) {
  // Needed to make the vfat device.
  KELVARI_REQUIRE_TOOL("mkfs.fat");
  struct Case {
    bool english;
    int status;
    std::string heading, detail;
  };
  // DEVICE stands for the loop device's path, which is known only once the device exists; it is
  // replaced below.
  const std::vector<Case> cases = {
      {false, 16, "Einhängen fehlgeschlagen",
       "Konnte nicht eingehängt werden: DEVICE\nDas Paket dosfstools konnte nicht installiert werden (Status 16: "
       "zuerst muss die Paketverwaltung aktualisiert werden (xbps-install -u xbps), oder ein Paket fehlt auf dem "
       "Server).\n\nERROR: what XBPS says"},
      {true, 2, "Mounting failed",
       "Could not be mounted: DEVICE\nThe package dosfstools could not be installed (exit status 2: not found in "
       "the repositories).\n\nERROR: what XBPS says"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.english ? "English" : "German");
    is_english = c.english;
    fail_xbps_install("dosfstools", c.status, "ERROR: what XBPS says");
    PrivateFstab fstab(base);
    // The ext4 row's package is already installed, the vfat row needs dosfstools, so the failure
    // meets only the second.
    LoopDevice good(32, "ext4"), bad(32, "vfat");
    rescan_fresh(window());
    const std::string good_dir = target("good"), bad_dir = target("bad");
    choose_target(own_row(window(), good.path()), good_dir);
    choose_target(own_row(window(), bad.path()), bad_dir);
    apply();
    EXPECT_EQ(find_mount_point(good.path()), good_dir);
    EXPECT_FALSE(is_mounted(bad.path()));
    // The installation comes before the directory is made, so a failed one leaves nothing behind.
    EXPECT_FALSE(std::filesystem::exists(bad_dir));
    EXPECT_EQ(fstab.read(), base + fstab_entry(uuid_of(good.path()), good_dir, "ext4"));
    std::string detail = c.detail;
    detail.replace(detail.find("DEVICE"), 6, bad.path());
    // One alert only: with a failed row, success is not claimed, although the other row was
    // mounted.
    EXPECT_EQ(said(), (std::vector<Said>{{c.heading, detail}}));
    // Alerts left open would be counted by said() in the next round.
    for (const auto& a : alerts()) close_window(*a.window);
    run_until_idle();
  }
}

// Ending the process would end the worker with it, between the installation and the entry.
TEST_F(Apply, TheWindowCannotBeClosedWhileApplyRunsAndSaysWhy) {
  for (const bool english : {false, true}) {
    SCOPED_TRACE(english ? "English" : "German");
    is_english = english;
    PrivateFstab fstab(base);
    write_file(xbps_state_file(), "");
    LoopDevice loop(32, "ext4");
    rescan_fresh(window());
    const std::string dir = target(english ? "en" : "de");
    choose_target(own_row(window(), loop.path()), dir);
    StandIns tools;
    const std::string gate = make_scratch_dir("gate") + "/open";
    held_installation(tools, gate);
    // Apply is held at the gate from here on, so the request to close meets running work.
    click(window().disks().apply_button());
    close_window(window());
    EXPECT_TRUE(window().get_visible());
    const Said wait = english ? Said{"Work is still running",
                                     "A format, write or mount has not finished yet; stopping it would leave the "
                                     "drive half done. The window can be closed once the work is done."}
                              : Said{"Die Arbeit läuft noch",
                                     "Ein Formatieren, Schreiben oder Einhängen ist noch nicht fertig; es "
                                     "abzubrechen, ließe das Laufwerk halb bearbeitet zurück. Das Fenster kann "
                                     "geschlossen werden, sobald die Arbeit beendet ist."};
    EXPECT_EQ(said(), std::vector<Said>{wait});
    write_file(gate, "");
    ASSERT_TRUE(run_until([&] { return !window().disks().applying(); }, 60000));
    run_until_idle();
    EXPECT_EQ(find_mount_point(loop.path()), dir);
    EXPECT_EQ(fstab.read(), base + fstab_entry(uuid_of(loop.path()), dir, "ext4"));
    std::vector<Said> after{english ? Said{"Successfully applied!", "The drives have been mounted."} : applied, wait};
    // Sorted here because the order depends on the language: "Die Arbeit…" comes before
    // "Erfolgreich…", but "Successfully…" before "Work…".
    std::sort(after.begin(), after.end());
    EXPECT_EQ(said(), after);
    for (const auto& a : alerts()) close_window(*a.window);
    // Once the work is done, the window closes.
    close_window(window());
    EXPECT_FALSE(window().get_visible());
    // The next round, and the end of the test, need an open window again.
    open_window();
  }
}

TEST_F(Apply, WithNothingTickedNoCommandRunsAndNoSuccessIsClaimed) {
  PrivateFstab fstab(base);
  LoopDevice loop(32, "ext4");
  rescan_fresh(window());
  StandIns tools;
  for (const char* tool : {"xbps-query", "mkdir", "mount"}) tools.add(tool);
  apply();
  EXPECT_EQ(tools.sequence(), std::vector<std::string>{});
  EXPECT_EQ(fstab.read(), base);
  EXPECT_EQ(said(), std::vector<Said>{nothing_ticked});
}

// The refusal must not come with "nothing to do" beside it, though no row was mounted.
TEST_F(Apply, ARefusedTargetIsTheOnlyThingSaidWhenNothingElseWasTicked) {
  PrivateFstab fstab(base);
  LoopDevice loop(32, "ext4");
  rescan_fresh(window());
  const std::string full = make_scratch_dir("full");
  write_file(full + "/keep.txt", "mine");
  // The scratch directory exists and holds a file, which is what makes Apply refuse it.
  choose_target(own_row(window(), loop.path()), full);
  apply();
  EXPECT_FALSE(is_mounted(loop.path()));
  EXPECT_EQ(fstab.read(), base);
  EXPECT_EQ(said(), std::vector<Said>{not_empty});
}

TEST_F(Apply, ATargetThatHoldsAFileIsRefusedAndTheOtherRowsGoOn) {
  PrivateFstab fstab(base);
  LoopDevice first(32, "ext4"), second(32, "ext4");
  rescan_fresh(window());
  const auto first_row = own_row(window(), first.path());
  const auto second_row = own_row(window(), second.path());
  const std::string full = target("full");
  // target() gives only a name, so the directory has to be made before a file can be put in it.
  sh(Command("mkdir").arg("-p").arg(full).str());
  write_file(full + "/keep.txt", "mine");
  const std::string free = make_scratch_dir("free");  // exists, holds only "." and ".."
  choose_target(first_row, full);
  choose_target(second_row, free);
  apply();
  EXPECT_FALSE(is_mounted(first.path()));
  // Mounting over the directory would have hidden the file, so reading it also shows that nothing
  // was mounted there.
  EXPECT_EQ(read_file(full + "/keep.txt"), "mine");
  EXPECT_EQ(find_mount_point(second.path()), free);
  EXPECT_EQ(fstab.read(), base + fstab_entry(uuid_of(second.path()), free, "ext4"));
  EXPECT_EQ(said(), (std::vector<Said>{applied, not_empty}));
}

TEST_F(Apply, TheSecondOfTwoRowsOnOneTargetFindsTheFirstMountedThere) {
  PrivateFstab fstab(base);
  LoopDevice a(32, "ext4"), b(32, "ext4");
  rescan_fresh(window());
  // Apply walks the list, so order[0] is mounted first, whichever device was created first.
  const auto order = in_list_order(window(), {a.path(), b.path()});
  const std::string dir = target("shared");
  choose_target(own_row(window(), order[0]), dir);
  choose_target(own_row(window(), order[1]), dir);
  apply();
  // The first filesystem brings its lost+found along, so the directory is no longer empty.
  EXPECT_EQ(find_mount_point(order[0]), dir);
  EXPECT_FALSE(is_mounted(order[1]));
  // Only the row that was mounted gets an entry; a second one for the same directory would clash
  // at the next boot.
  EXPECT_EQ(fstab.read(), base + fstab_entry(uuid_of(order[0]), dir, "ext4"));
  EXPECT_EQ(said(), (std::vector<Said>{applied, not_empty}));
}

TEST_F(Apply, AFailedMountIsAnErrorNamingTheDeviceAndWritesNoEntry) {
  PrivateFstab fstab(base);
  LoopDevice good(32, "ext4"), bad(32, "ext4");
  rescan_fresh(window());
  const auto good_row = own_row(window(), good.path());
  const auto bad_row = own_row(window(), bad.path());
  StandIns tools;
  // "for a" runs over all arguments, so the device is found wherever it stands in the command
  // line. Status 32 is mount's own for a failed mount; any other device goes to the real mount.
  tools.script("mount", "for a; do [ \"$a\" = " + shell_word(bad.path()) +
                            " ] && { echo 'mount: wrong fs type' >&2; exit 32; }; done\n"
                            "PATH=$REAL_PATH exec mount \"$@\"");
  const std::string good_dir = target("good"), bad_dir = target("bad");
  choose_target(good_row, good_dir);
  choose_target(bad_row, bad_dir);
  apply();
  EXPECT_TRUE(is_mounted(good.path()));
  EXPECT_FALSE(is_mounted(bad.path()));
  EXPECT_EQ(fstab.read(), base + fstab_entry(uuid_of(good.path()), good_dir, "ext4"));
  // The tool's error output follows the device on a line of its own, and no success is claimed for
  // the row that worked.
  EXPECT_EQ(said(), (std::vector<Said>{{"Einhängen fehlgeschlagen", "Konnte nicht eingehängt werden: " + bad.path() + "\nmount: wrong fs type"}}));
}

TEST_F(Apply, AFailedMountIsReportedInEnglishToo) {
  PrivateFstab fstab(base);
  LoopDevice first(32, "ext4"), second(32, "ext4");
  rescan_fresh(window());
  const auto first_row = own_row(window(), first.path());
  const auto second_row = own_row(window(), second.path());
  StandIns tools;
  // Every mount fails with 32 here and prints nothing, so the alert holds the device lines alone.
  tools.add("mount", 32);
  choose_target(first_row, target("a"));
  choose_target(second_row, target("b"));
  const auto order = in_list_order(window(), {first.path(), second.path()});
  // Switched after the list was built in German: the alert is worded in the language in force when
  // Apply runs.
  is_english = true;
  apply();
  // Several failures share one alert, in the order of the list and with a blank line between them.
  EXPECT_EQ(said(), (std::vector<Said>{{"Mounting failed", "Could not be mounted: " + order[0] + "\n\nCould not be mounted: " + order[1]}}));
  EXPECT_EQ(fstab.read(), base);
}

TEST_F(Apply, AReadOnlyFstabIsReportedNotHidden) {
  PrivateFstab fstab(base);
  fstab.make_read_only();
  LoopDevice loop(32, "ext4");
  rescan_fresh(window());
  const auto row = own_row(window(), loop.path());
  const std::string dir = target("x");
  choose_target(row, dir);
  apply();
  // The mount is kept when the entry cannot be written; the alert says which half was done.
  EXPECT_EQ(find_mount_point(loop.path()), dir);
  EXPECT_EQ(fstab.read(), base);
  EXPECT_EQ(said(), (std::vector<Said>{{"Einhängen fehlgeschlagen", "Eingehängt, aber /etc/fstab konnte nicht ergänzt werden für: " +
                                                     loop.path()}}));
}

TEST_F(Apply, AnFstabWithoutFinalLineFeedKeepsEveryByteAndGetsTheEntryOnItsOwnLine) {
  // Like base, but without the last line feed. Appending to it as it stands would join the new
  // entry to the root filesystem's line.
  const std::string old = "# /etc/fstab of the test\nUUID=aaaa-1111  /  ext4  defaults  0  1";
  PrivateFstab fstab(old);
  LoopDevice loop(32, "ext4");
  rescan_fresh(window());
  const auto row = own_row(window(), loop.path());
  const std::string dir = target("x");
  choose_target(row, dir);
  apply();
  // One line feed is added before the entry, and the old text stays byte for byte.
  EXPECT_EQ(fstab.read(), old + "\n" + fstab_entry(uuid_of(loop.path()), dir, "ext4"));
  EXPECT_EQ(said(), std::vector<Said>{applied});
}

TEST_F(Apply, APartitionWithoutUuidIsRefusedWithAWarningNamingIt) {
  PrivateFstab fstab(base);
  LoopDevice loop(32, "ext4");
  // Clears the UUID before the scan, so the list itself shows the partition without one.
  ASSERT_EQ(sh(Command("tune2fs").arg("-U").arg("clear").arg(loop.path()).discard_output().str()), 0);
  rescan_fresh(window());
  const auto row = own_row(window(), loop.path());
  // Checks the precondition: with a UUID left, the test would pass through the ordinary mount path
  // instead.
  ASSERT_EQ(row.uuid, "");
  const std::string dir = target("x");
  choose_target(row, dir);
  StandIns tools;
  for (const char* tool : {"xbps-query", "mkdir", "mount"}) tools.add(tool);
  apply();
  // The refusal comes before any tool runs, so neither a package nor a directory is left over.
  EXPECT_EQ(tools.sequence(), std::vector<std::string>{});
  EXPECT_FALSE(is_mounted(loop.path()));
  EXPECT_EQ(fstab.read(), base);
  EXPECT_EQ(said(), (std::vector<Said>{
                        {"Nicht eingehängt", loop.path() + " hat keine UUID und kann daher keinen fstab-Eintrag erhalten; "
                                                  "es wurde nicht eingehängt."}}));
}

TEST_F(Apply, ARowAlreadyInFstabOrMountedIsPassedOver) {
  LoopDevice listed(32, "ext4"), mounted(32, "ext4");
  // Entered under its label, for another directory.
  listed.make_filesystem("ext4", "LISTED");
  // The entry names the device by label and not by UUID, so the row must be recognised through
  // LABEL= as well.
  PrivateFstab fstab(base + "LABEL=LISTED  /srv/listed  ext4  defaults  0  2\n");
  mounted.mount_at(target("already"));
  rescan_fresh(window());
  const auto listed_row = own_row(window(), listed.path());
  const auto mounted_row = own_row(window(), mounted.path());
  // Both rows must really be in the state the test is about, or passing over them would prove
  // nothing.
  ASSERT_TRUE(listed_row.in_fstab);
  ASSERT_TRUE(mounted_row.mounted);
  const std::string content = fstab.read();
  StandIns tools;
  for (const char* tool : {"xbps-query", "mkdir", "mount"}) tools.add(tool);
  // The rows get a target all the same, yet Apply must neither mount them nor add an entry, and
  // reports that nothing is ticked.
  choose_target(listed_row, target("a"));
  choose_target(mounted_row, target("b"));
  apply();
  EXPECT_EQ(tools.sequence(), std::vector<std::string>{});
  EXPECT_EQ(fstab.read(), content);
  EXPECT_EQ(said(), std::vector<Said>{nothing_ticked});
}

// The list showed the device with the filesystem it had when it was built; another image was
// put on the loop device since, as another stick would be plugged in under the same node.
TEST_F(Apply, ADeviceThatChangedSinceTheListWasBuiltIsRefusedAndTheListReadAgain) {
  for (const bool english : {false, true}) {
    SCOPED_TRACE(english ? "English" : "German");
    is_english = english;
    PrivateFstab fstab(base);
    LoopDevice loop(64, "ext4");
    rescan_fresh(window());
    const auto row = own_row(window(), loop.path());
    // The new filesystem has another type and UUID, while the row on screen still holds the old
    // ones. No rescan here: it would remove the difference under test.
    loop.make_filesystem("vfat");
    // The rebuild after Apply then asks the device again, as one a few seconds later would.
    age_blkid_cache();
    const std::string now = uuid_of(loop.path());
    // Without a new UUID there would be only the type to tell the two apart, and the expected text
    // below names both.
    ASSERT_NE(now, row.uuid);
    choose_target(row, target("x"));
    StandIns tools;
    // Calls are recorded and still reach the real mount, so an attempt would show both in the
    // calls and in is_mounted.
    tools.pass_through("mount");
    apply();
    EXPECT_TRUE(tools.calls("mount").empty());
    EXPECT_FALSE(is_mounted(loop.path()));
    EXPECT_EQ(fstab.read(), base);
    const std::string text =
        english ? loop.path() + " no longer holds what the list showed (ext4, UUID " + row.uuid + ") but vfat, UUID " +
                      now + ". It was neither mounted nor entered into /etc/fstab; the list has been read again."
                : loop.path() + " enthält nicht mehr, was die Liste zeigte (ext4, UUID " + row.uuid +
                      "), sondern vfat, UUID " + now +
                      ". Es wurde weder eingehängt noch in /etc/fstab eingetragen; die Liste ist neu eingelesen.";
    EXPECT_EQ(said(), (std::vector<Said>{{english ? "Not mounted" : "Nicht eingehängt", text}}));
    // Apply starts this scan, and it can still be running when the alert is up; the row read next
    // has to come from it.
    wait_for_drive_list(window());  // the scan that reads the list again
    const auto rebuilt = own_row(window(), loop.path());
    EXPECT_EQ(rebuilt.fs_type, "vfat");
    EXPECT_EQ(rebuilt.uuid, now);
    for (const auto& a : alerts()) close_window(*a.window);
    run_until_idle();
  }
}

// Some systems keep /etc/fstab elsewhere and link to it; the link must survive both changes.
TEST_F(Apply, ALinkedFstabStaysALinkThroughApplyAndUnmount) {
  // The link below takes the place of the file that the private fstab put at /etc/fstab.
  PrivateFstab fstab;
  const std::string real = make_scratch_dir("real-etc") + "/fstab";
  write_file(real, base);
  ASSERT_EQ(unlink("/etc/fstab"), 0);
  std::filesystem::create_symlink(real, "/etc/fstab");
  LoopDevice loop(32, "ext4");
  rescan_fresh(window());
  const std::string dir = target("linked");
  choose_target(own_row(window(), loop.path()), dir);
  apply();
  // Read through the real path: the entry has to arrive in the file the link points to.
  EXPECT_EQ(read_file(real), base + fstab_entry(uuid_of(loop.path()), dir, "ext4"));
  // Replacing the path with a new file, as a plain rename over it would, leaves a regular file
  // here and the linked one unchanged.
  EXPECT_TRUE(std::filesystem::is_symlink("/etc/fstab"));
  // The user closes the result before reaching the row again.
  for (const auto& a : alerts()) close_window(*a.window);

  // Looked up again, since the list was rebuilt after Apply and only a mounted row is to be
  // unmounted.
  click(*own_row(window(), loop.path()).unmount_button);
  ASSERT_NE(window().disks().unmount_dialog(), nullptr);
  click(button(*window().disks().unmount_dialog(), "Aushängen"));
  // The unmount ends some time after the click; its alert is the sign that both the mount and the
  // entry have been dealt with.
  ASSERT_TRUE(run_until([] { return !alerts().empty(); }, 20000)) << "the unmount did not end";
  EXPECT_FALSE(is_mounted(loop.path()));
  // Back to base exactly: the entry Apply added is gone, and the other lines have not moved.
  EXPECT_EQ(read_file(real), base);
  EXPECT_TRUE(std::filesystem::is_symlink("/etc/fstab"));
  // Still the same target, not merely some link.
  EXPECT_EQ(std::filesystem::canonical("/etc/fstab"), real);
  for (const auto& a : alerts()) close_window(*a.window);
}

}  // namespace
}  // namespace kelvari::test
