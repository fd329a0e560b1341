// The mount options form over a plain parent window, in both languages: it offers for each
// filesystem only what applies (the owner's box for FAT32, exFAT and NTFS, the top folder for
// ext4 and Btrfs, compression and the subvolumes for Btrfs), shows the line it will write as the
// choices change and before anything is written, refuses a hostile option with the reason, hands
// Apply's choices back, and saves an existing line with its result shown. The desktop user is an
// account of the test's own /etc.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/mounts.hpp"
#include "core/texts.hpp"
#include "mount/mount_options_texts.hpp"
#include "mount/mount_options_window.hpp"
#include "support/accessibility.hpp"
#include "support/environment.hpp"
#include "support/gui.hpp"
#include "support/loop_device.hpp"
#include "support/private_fstab.hpp"
#include "support/shell_command.hpp"
#include "ui/result_window.hpp"

namespace kelvari::test {
namespace {

// The parameter of the suite: one language with the labels and headings expected in it. Entries
// are filled by position, as the two constants below show.
struct Language {
  bool english;
  std::string owned, top_folder, read_only, at_boot, compress, ok, save, saved, refused;
};

// GoogleTest finds this by its name and argument type, and prints the parameter with it in failure
// messages. Without it the struct would appear as raw bytes.
void PrintTo(const Language& language, std::ostream* out) { *out << (language.english ? "English" : "German"); }

const Language german{false, "Gehört anna", "Obersten Ordner anna geben", "Nur lesen", "Beim Start einhängen",
                      "Komprimieren (zstd)", "OK", "Speichern", "Optionen gespeichert", "mount hat die Optionen abgelehnt"};
const Language english{true, "Owned by anna", "Give anna the top folder", "Read-only", "Mount at boot",
                       "Compress (zstd)", "OK", "Save", "Options saved", "mount refused the options"};

// Holds one form at a time, with the parent window and job layer it refers to. The form's two
// callbacks store what they receive in chosen and saved, where the tests read it.
class MountOptionsWindowTest : public testing::TestWithParam<Language> {
 protected:
  // Either skip returns before anything is set up, and the test body then does not run. The
  // language is set before a form is built, and PrivateFstab is made before /etc/passwd is
  // written, so that the account goes into the test's own /etc.
  void SetUp() override {
    if (!gui_init()) GTEST_SKIP() << "needs a display";
    KELVARI_REQUIRE_ROOT();
    is_english = GetParam().english;
    fstab = std::make_unique<PrivateFstab>("# the test's fstab\n");
    // The account exists only in the test's own /etc; pkexec would name it so.
    write_file("/etc/passwd", read_file("/etc/passwd") + "anna:x:4711:4711:Anna:/home/anna:/bin/bash\n");
    // The same number as in the account's line above: the form gets from 4711 to the name anna in
    // its labels and to uid=4711,gid=4711 in the mount options.
    setenv("PKEXEC_UID", "4711", 1);
    parent = std::make_unique<Gtk::Window>();
    parent->present();
  }
  // The form was given references to the parent and the job layer, so it goes first. GoogleTest
  // calls this after a skipped SetUp too, when some pointers are still empty and resetting them
  // does nothing. is_english is global and is put back to German for the tests that follow.
  void TearDown() override {
    form.reset();
    jobs.reset();
    parent.reset();
    destroy_toplevels();
    unsetenv("PKEXEC_UID");
    fstab.reset();
    is_english = false;
  }
  // The new form is built before the assignment destroys the old one, so a reference from an
  // earlier call is invalid after this one. The wait uses EXPECT because ASSERT cannot be used in
  // a function that returns a value.
  MountOptionsWindow& open(OptionsRequest request) {
    form = std::make_unique<MountOptionsWindow>(*parent, *jobs, std::move(request),
                                                [this](const MountOptions& options) { chosen = options; },
                                                [this](const EditResult& result) { saved = result.status; });
    EXPECT_TRUE(run_until([&] { return form->ready(); }, 30000));
    run_until_idle();
    return *form;
  }
  // A request as for a new line, with edit left at its default. The default device path is only a
  // name; a test whose form has to read the filesystem passes a real one.
  static OptionsRequest apply_request(const std::string& fstype, const std::string& device = "/dev/kelvari-none") {
    OptionsRequest request;
    request.device = device;
    request.fstype = fstype;
    request.uuid = "0A1B-2C3D";
    request.target = "/mnt/0A1B-2C3D";
    return request;
  }

  std::unique_ptr<PrivateFstab> fstab;
  std::unique_ptr<Gtk::Window> parent;
  std::unique_ptr<JobLayer> jobs = std::make_unique<JobLayer>();
  std::unique_ptr<MountOptionsWindow> form;
  // Both stay empty until the matching callback runs, so an empty value means that the form handed
  // nothing back.
  std::optional<MountOptions> chosen;
  std::optional<EditStatus> saved;
};

TEST_P(MountOptionsWindowTest, OffersForEachFilesystemOnlyWhatAppliesToIt) {
  KELVARI_REQUIRE_TOOL("btrfs");
  const LoopDevice btrfs(128, "btrfs");
  const std::string top = make_scratch_dir("top");
  // A subvolume can only be created while the filesystem is mounted. It is unmounted again right
  // after, so that a mount found later could only be the form's own.
  btrfs.mount_at(top);
  ASSERT_EQ(sh(Command("btrfs").arg("subvolume").arg("create").arg(top + "/photos").discard_stdout().str()), 0);
  ASSERT_EQ(sh(Command("umount").arg(top).str()), 0);

  // One row for each filesystem: the owner box's label, a part the line must contain, and whether
  // compression and subvolumes are offered. fmask=0133 leaves files 0644 and dmask=0022 leaves
  // folders 0755. The ext4 and Btrfs lines carry no uid although the box is ticked, as these take
  // ownership from the top folder and not from an option. For exFAT and NTFS the part begins after
  // the type, which is thus not compared.
  const struct {
    std::string fstype, owner, line_part;
    bool compress, subvolumes;
  } cases[] = {
      {"vfat", GetParam().owned, "  vfat  defaults,noatime,nofail,uid=4711,gid=4711,fmask=0133,dmask=0022  0  2", false, false},
      {"exfat", GetParam().owned, ",uid=4711,gid=4711,fmask=0133,dmask=0022  0  2", false, false},
      {"ntfs", GetParam().owned, ",uid=4711,gid=4711,fmask=0133,dmask=0022  0  2", false, false},
      {"ext4", GetParam().top_folder, "  ext4  defaults,noatime,nofail  0  2", false, false},
      {"btrfs", GetParam().top_folder, "  btrfs  defaults,noatime,nofail  0  2", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fstype);
    // Only Btrfs needs a real device here, because its subvolumes are read from it.
    MountOptionsWindow& w = open(apply_request(c.fstype, c.fstype == "btrfs" ? btrfs.path() : "/dev/kelvari-none"));
    EXPECT_EQ(w.get_transient_for(), parent.get());
    EXPECT_TRUE(w.get_modal());
    EXPECT_TRUE(w.owner_check->get_visible());
    EXPECT_EQ(w.owner_check->get_label(), c.owner);
    EXPECT_TRUE(w.owner_check->get_active()) << "the desktop user owns it by default";
    // The parent is checked because the drop-down is hidden together with the row that holds it.
    EXPECT_FALSE(w.owner_drop_down->get_parent()->get_visible()) << "one account: no choice to make";
    EXPECT_EQ(w.read_only_check->get_label(), GetParam().read_only);
    EXPECT_EQ(w.at_boot_check->get_label(), GetParam().at_boot);
    EXPECT_TRUE(w.at_boot_check->get_active());
    EXPECT_EQ(w.compress_check->get_visible(), c.compress);
    EXPECT_EQ(w.subvolume_drop_down->get_parent()->get_visible(), c.subvolumes);
    if (c.compress) {
      EXPECT_EQ(w.compress_check->get_label(), GetParam().compress);
    }
    EXPECT_NE(w.line_view->get_text().find(c.line_part), std::string::npos) << w.line_view->get_text();
    // rfind with position 0 can match only at the very start, so this means "begins with".
    EXPECT_EQ(w.line_view->get_text().rfind("UUID=0A1B-2C3D  /mnt/0A1B-2C3D  ", 0), 0u);
    if (c.fstype == "ntfs") {
      EXPECT_NE(w.note_label->get_text().find("ntfs"), std::string::npos);
    }
    EXPECT_EQ(unnamed_controls(w), std::vector<std::string>{});
    // An underscore in a GTK label marks the mnemonic key, and must not end up in the name that a
    // screen reader speaks.
    for (Gtk::Widget* control : std::initializer_list<Gtk::Widget*>{w.owner_check, w.read_only_check, w.at_boot_check,
                                                                    w.expert_entry, w.accept_button, w.cancel_button})
      EXPECT_EQ(accessible_name(*control).find('_'), std::string::npos) << accessible_name(*control);
    if (c.subvolumes) {
      // Entry 1 is the subvolume made above. Entry 0 stood for none, since the line checked before
      // had no subvol option. Compression is ticked second but comes first in the line: the order
      // of the options is fixed and does not follow the clicks.
      w.subvolume_drop_down->set_selected(1);
      w.compress_check->set_active(true);
      run_until_idle();
      EXPECT_NE(w.line_view->get_text().find("defaults,noatime,nofail,compress=zstd,subvol=photos  0  2"),
                std::string::npos)
          << w.line_view->get_text();
      EXPECT_FALSE(is_mounted(btrfs.path())) << "the list's own mount is gone";
    }
    click(*w.cancel_button);
    EXPECT_FALSE(w.get_visible());
  }
  EXPECT_FALSE(chosen) << "Cancel hands nothing back";
  EXPECT_EQ(fstab->read(), "# the test's fstab\n");
}

TEST_P(MountOptionsWindowTest, ShowsTheLineAsTheChoicesChangeAndRefusesAHostileOptionWithTheReason) {
  MountOptionsWindow& w = open(apply_request("vfat"));
  w.read_only_check->set_active(true);
  w.at_boot_check->set_active(false);
  // The space after the comma is dropped in the line. The typed options come last, after those of
  // the boxes and of the owner.
  w.expert_entry->set_text("utf8, x-gvfs-show");
  run_until_idle();
  EXPECT_EQ(w.line_view->get_text(),
            "UUID=0A1B-2C3D  /mnt/0A1B-2C3D  vfat  "
            "defaults,noatime,nofail,ro,noauto,uid=4711,gid=4711,fmask=0133,dmask=0022,utf8,x-gvfs-show  0  2");
  EXPECT_FALSE(w.problem_label->get_visible());

  // An option that is refused outright: the reason names it, and the form cannot be accepted while
  // it stands there.
  w.expert_entry->set_text("utf8,loop=/dev/loop0");
  run_until_idle();
  EXPECT_TRUE(w.problem_label->get_visible());
  EXPECT_NE(w.problem_label->get_text().find("loop=/dev/loop0"), std::string::npos);
  EXPECT_FALSE(w.accept_button->get_sensitive());
  // Harmless in itself, but the form has a box for it, so the reason names that box by its label.
  w.expert_entry->set_text("ro");
  run_until_idle();
  EXPECT_NE(w.problem_label->get_text().find(GetParam().read_only), std::string::npos) << w.problem_label->get_text();

  // Without an owner the uid, gid, fmask and dmask options all go, and only utf8 follows noauto in
  // the line.
  w.owner_check->set_active(false);
  w.expert_entry->set_text("utf8");
  run_until_idle();
  EXPECT_TRUE(w.accept_button->get_sensitive());
  EXPECT_EQ(w.accept_button->get_label(), GetParam().ok);
  EXPECT_EQ(w.line_view->get_text(), "UUID=0A1B-2C3D  /mnt/0A1B-2C3D  vfat  defaults,noatime,nofail,ro,noauto,utf8  0  2");
  // A language switch relabels the open form and keeps the choices.
  is_english = !is_english;
  // The flag has to be flipped before relabel is called. The label expected next is therefore the
  // one of the language this run is not testing.
  w.relabel();
  EXPECT_EQ(w.read_only_check->get_label(), (GetParam().english ? german : english).read_only);
  EXPECT_TRUE(w.read_only_check->get_active());
  is_english = !is_english;
  w.relabel();
  click(*w.accept_button);
  // Ends the test if nothing was handed back, since the lines below read through the optional.
  ASSERT_TRUE(chosen);
  EXPECT_TRUE(chosen->read_only);
  EXPECT_FALSE(chosen->at_boot);
  EXPECT_FALSE(chosen->owned);
  // Only the typed text is handed back here; ro and noauto travel as the flags checked above.
  EXPECT_EQ(chosen->expert, "utf8");
  EXPECT_FALSE(w.get_visible());
  EXPECT_EQ(fstab->read(), "# the test's fstab\n") << "Apply's form writes nothing itself";
}

TEST_P(MountOptionsWindowTest, AnExistingLineFillsTheFormAndSaveRewritesItOrKeepsItWhenMountRefuses) {
  const LoopDevice loop(32, "ext4");
  const std::string dir = make_scratch_dir("edit");
  const std::string line = "UUID=" + uuid_of(loop.path()) + "  " + dir + "  ext4  defaults,noatime,nofail,ro  0  2";
  // The neighbouring lines are spaced differently from the edited one, so a save that reformatted
  // the whole file would be noticed.
  const std::string before = "# the test's fstab\n" + line + "\n/dev/sr0 /media/cdrom udf noauto 0 0\n";
  fstab->write(before);
  OptionsRequest request;
  request.device = loop.path();
  request.fstype = "ext4";
  // The request names the device but sets no target. The folder shown in the form comes from the
  // existing line, which carries the UUID given here.
  request.edit = true;
  request.names.node = loop.path();
  request.names.uuid = uuid_of(loop.path());
  MountOptionsWindow& w = open(request);
  EXPECT_TRUE(w.read_only_check->get_active());
  EXPECT_EQ(w.line_view->get_text(), line) << "unchanged, the line stays as it is";
  EXPECT_EQ(w.accept_button->get_label(), GetParam().save);
  EXPECT_FALSE(w.owner_check->get_sensitive()) << "not mounted: no top folder to hand over";

  // The form accepts this word, as it is neither hostile nor covered by a box. Only the trial
  // mount finds out that the filesystem does not know it.
  w.expert_entry->set_text("no_such_option");
  run_until_idle();
  click(*w.accept_button);
  ASSERT_TRUE(run_until([] { return !alerts().empty(); }, 30000));
  EXPECT_EQ(alerts().front().heading, GetParam().refused);
  EXPECT_NE(alerts().front().detail.find("no_such_option"), std::string::npos) << alerts().front().detail;
  // The callback runs after a refusal too, with a status that tells it from a save.
  EXPECT_EQ(saved, EditStatus::mount_refused);
  EXPECT_TRUE(w.get_visible()) << "the form stays with the choices";
  EXPECT_EQ(fstab->read(), before);
  // The alert must be gone before the next attempt, or the wait for the second result would be met
  // by this one.
  answer_alert(alerts().front(), tr("Schließen", "Close"));
  ASSERT_TRUE(run_until([] { return alerts().empty(); }));

  w.expert_entry->set_text("");
  w.at_boot_check->set_active(false);
  run_until_idle();
  // The ro from the old line is kept, noauto is added for the cleared box, and the refused word is
  // gone.
  const std::string new_line = "UUID=" + uuid_of(loop.path()) + "  " + dir + "  ext4  defaults,noatime,nofail,ro,noauto  0  2";
  EXPECT_EQ(w.line_view->get_text(), new_line) << "shown before it is written";
  EXPECT_EQ(fstab->read(), before);
  click(*w.accept_button);
  ASSERT_TRUE(run_until([] { return !alerts().empty(); }, 30000));
  const Alert result = alerts().front();
  EXPECT_EQ(result.heading, GetParam().saved);
  EXPECT_EQ(saved, EditStatus::saved);
  // After a save the form closes, whereas the refusal above left it open.
  EXPECT_FALSE(w.get_visible());
  // The line is replaced where it stood, and the lines around it are unchanged.
  EXPECT_EQ(fstab->read(), "# the test's fstab\n" + new_line + "\n/dev/sr0 /media/cdrom udf noauto 0 0\n");
  // The Details name the trial mount with its options and the rewrite.
  auto* shown = dynamic_cast<ResultWindow*>(result.window);
  ASSERT_NE(shown, nullptr);
  const std::string report = shown->report();
  // The trial uses the very options of the new line, but names the device by its node and not by
  // its UUID.
  EXPECT_NE(report.find("mount -t ext4 -o defaults,noatime,nofail,ro,noauto " + loop.path()), std::string::npos) << report;
  EXPECT_NE(report.find(tr("Die Zeile in /etc/fstab ersetzen", "Replace the line in /etc/fstab")), std::string::npos);
  // The trial mount has been undone: saving changes the file and leaves nothing mounted.
  EXPECT_FALSE(is_mounted(loop.path()));
}

// Runs each test of the suite once in German and once in English.
INSTANTIATE_TEST_SUITE_P(Languages, MountOptionsWindowTest, testing::Values(german, english),
                         [](const testing::TestParamInfo<Language>& info) {
                           // Becomes the last part of the test's name, so it has to be unique and
                           // may hold only letters, digits and underscores.
                           return info.param.english ? "English" : "German";
                         });

}  // namespace
}  // namespace kelvari::test
