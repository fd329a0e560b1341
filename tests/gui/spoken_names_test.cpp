// What a screen reader says for every control of every window, read through the accessibility
// bus: each has a name, no name carries a mnemonic's underscore, and every word is in the
// language the user chose, whatever the process locale (pkexec and sudo start the program with
// C; a German desktop passes de_DE). The toolkit's own words follow the locale, so a button the
// program left to the toolkit shows up here as a word of the other language.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "boot/boot_check_window.hpp"
#include "core/texts.hpp"
#include "flash/flash_progress_window.hpp"
#include "format/format_window.hpp"
#include "mount/mount_options_window.hpp"
#include "mount/unmount_dialog.hpp"
#include "pages/boot_summary.hpp"
#include "pages/drive_heading_row.hpp"
#include "pages/free_space_row.hpp"
#include "pages/partition_actions.hpp"
#include "support/atspi_client.hpp"
#include "support/environment.hpp"
#include "support/flash_gui.hpp"
#include "support/gui.hpp"
#include "support/inventory_rows.hpp"
#include "support/loop_device.hpp"
#include "support/private_fstab.hpp"
#include "ui/alert.hpp"

namespace kelvari::test {
namespace {

struct Setting {
  const char* locale;
  bool english;
};

void PrintTo(const Setting& setting, std::ostream* out) {
  *out << setting.locale << (setting.english ? ", English" : ", German");
}

// Words of the other language that a control must never say. The toolkit's words for its
// buttons and windows are among them, in both languages.
const std::set<std::string>& foreign_words(bool english) {
  static const std::set<std::string> english_words = {"Close", "Cancel", "Open", "Select", "Save", "Yes", "No",
                                                      "Delete", "About", "Credits", "Website", "Mount",
                                                      "Unmount", "Write", "Drive", "Refresh", "Back"};
  static const std::set<std::string> german_words = {"Schließen", "Abbrechen", "Öffnen", "Auswählen", "Speichern",
                                                     "Ja", "Nein", "Löschen", "Über", "Mitwirkende", "Webseite",
                                                     "Formatieren", "Laufwerk", "Aushängen", "Schreiben", "Zurück"};
  return english ? german_words : english_words;
}

std::vector<std::string> words_of(const std::string& text) {
  static const std::regex word(R"([A-Za-zÄÖÜäöüß]+)");
  std::vector<std::string> words;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it)
    words.push_back(it->str());
  return words;
}

class SpokenNames : public GuiTest, public testing::WithParamInterface<Setting> {
 protected:
  void SetUp() override {
    // Before the toolkit starts: it takes its locale from the environment.
    setenv("LC_ALL", GetParam().locale, 1);
    setenv("LANG", GetParam().locale, 1);
    ASSERT_NE(std::setlocale(LC_ALL, GetParam().locale), nullptr)
        << GetParam().locale << " is not installed (the development root makes it)";
    if (!have_accessibility_bus())
      GTEST_SKIP() << "needs the accessibility bus (tools/with-display --atspi) and python3-gi with gir1.2-atspi-2.0";
    GuiTest::SetUp();
  }

  // Reads every window through the bus and tells each fault once, with the step that showed it.
  void expect_spoken_right(const std::string& step) {
    run_until_idle();
    const bool english = GetParam().english;
    static const std::regex mnemonic(R"((^|[\s(/])_[^\s_])");
    for (const AccessibleControl& control : accessible_controls()) {
      // A control that went while the reader asked about it (a row replaced when another test's
      // device came or went) says nothing any more.
      if (std::find(control.states.begin(), control.states.end(), "defunct") != control.states.end()) continue;
      std::ostringstream where;
      where << "\"" << control.window << "\": " << control.role << " \"" << control.name << "\"";
      std::string fault;
      if (control.name.empty() && control.role != "label") {
        fault = "has no name (label \"" + control.label + "\", states";
        for (const std::string& state : control.states) fault += " " + state;
        fault += ")";
      }
      else if (std::regex_search(control.name, mnemonic)) fault = "says a mnemonic's underscore";
      for (const std::string& word : words_of(control.name))
        if (foreign_words(english).count(word)) fault = "says \"" + word + "\" in the " + (english ? "English" : "German") + " interface";
      for (const std::string& word : words_of(control.window))
        if (foreign_words(english).count(word)) fault = "sits in a window titled in the other language";
      if (!fault.empty() && reported_.insert(where.str() + fault).second) ADD_FAILURE() << step << ": " << where.str() << " " << fault;
    }
  }

  std::set<std::string> reported_;
};

TEST_P(SpokenNames, EveryWindowSpeaksTheChosenLanguageWithoutMnemonicMarks) {
  KELVARI_REQUIRE_ROOT();
  // A free partition, a drive without a filesystem and a mounted one: every kind of row.
  LoopDevice free_drive(32, "ext4", "DATA");
  LoopDevice blank(32);
  LoopDevice mounted(32, "ext4");
  mounted.mount_at(scratch_dir() + "/mounted");
  // A drive with a table, a partition named in /etc/fstab and free space: a heading, a
  // free-space row and every partition action.
  LoopDevice table(64);
  table.write_table("label: gpt\nsize=16MiB\n", 1);
  table.make_filesystem("ext4", "", table.partition(1));
  PrivateFstab fstab("UUID=" + uuid_of(table.partition(1)) + "  /mnt/table  ext4  defaults  0  2\n");
  activate_action(window(), GetParam().english ? "lang_en" : "lang_de");
  rescan(window());
  ASSERT_TRUE(has_row(window(), free_drive.path()));
  ASSERT_NE(window().disks().heading_of(table.path()), nullptr);

  // The drive list with a drive's menu open.
  click(window().disks().heading_of(table.path())->actions_button());
  for (int page = 0; page < window().notebook().get_n_pages(); ++page) {
    window().notebook().set_current_page(page);
    expect_spoken_right("main window, page " + std::to_string(page + 1));
  }

  activate_action(window(), "show_about");
  expect_spoken_right("About");
  destroy_toplevels();
  open_window();

  // Each partition action's dialog with its question over it; the question of a delete, which
  // offers removing the fstab lines, with a change's progress window beside it.
  const auto drive = [&] { return window().disks().heading_of(table.path())->facts(); };
  const auto with_question = [&](const std::string& step) {
    click(window().disks().partition_actions().dialog()->go_button());
    ASSERT_TRUE(run_until([] { return !alerts().empty(); }));
    expect_spoken_right(step);
    destroy_toplevels();
    open_window();
  };
  window().disks().partition_actions().new_partition({drive(), window().disks().free_rows_of(table.path()).front()->facts().range});
  with_question("new partition window and its question");
  window().disks().partition_actions().new_table(drive());
  with_question("new partition table window and its question");
  window().disks().partition_actions().restore(drive());
  with_question("restore window and its question");
  window().disks().partition_actions().void_layout(drive());
  with_question("Void layout window and its question");
  {
    PartitionProgressWindow progress(window(), PartitionAction::restore, table.path());
    progress.present();
    click(*drive_row(window(), table.partition(1)).row->action_button(RowAction::delete_partition));
    ASSERT_TRUE(run_until([] { return !alerts().empty(); }));
    expect_spoken_right("delete question with the fstab lines, and a change's progress");
  }
  destroy_toplevels();
  open_window();

  open_format_window_and_wait(window(), free_drive.path());
  expect_spoken_right("format window");
  click(button(*window().disks().format_window(), tr("Jetzt Formatieren", "Format Now")));
  run_until([] { return !alerts().empty(); });
  expect_spoken_right("format confirmation");
  destroy_toplevels();
  open_window();

  window().disks().open_unmount_dialog(mounted.path(), scratch_dir() + "/mounted");
  expect_spoken_right("unmount window");
  destroy_toplevels();
  open_window();

  rescan(window());
  window().disks().open_options_form(drive_row(window(), free_drive.path()).row->facts());
  ASSERT_NE(window().disks().options_window(), nullptr);
  ASSERT_TRUE(run_until([this] { return window().disks().options_window()->ready(); }, 30000));
  expect_spoken_right("mount options");
  destroy_toplevels();
  open_window();

  {
    // A line that would mount and one whose drive is gone: verdicts, evidence and mends.
    PrivateFstab fstab("UUID=" + uuid_of(mounted.path()) + "  " + scratch_dir() + "/mounted  ext4  defaults  0  2\n" +
                       "UUID=0badc0de-0000-4000-8000-00000000beef  " + scratch_dir() + "/away  ext4  defaults  0  2\n");
    activate_action(window(), "check_boot");
    BootCheckWindow* check = window().disks().boot_summary().window();
    ASSERT_NE(check, nullptr);
    ASSERT_TRUE(run_until([check] { return check->result() && !check->running(); }, 60000));
    expect_spoken_right("boot check");
    destroy_toplevels();
    open_window();
  }

  {
    FlashProgressWindow progress(window(), free_drive.path());
    progress.present();
    expect_spoken_right("image writing progress");
  }
  destroy_toplevels();
  open_window();

  show_usb_page(window());
  click(window().usb().drive_image_button());
  ASSERT_TRUE(run_until([this] { return window().usb().drive_image_window() != nullptr; }));
  expect_spoken_right("Save Drive as Image");
  destroy_toplevels();
  open_window();

  show_usb_page(window());
  const std::string image = scratch_dir() + "/image.iso";
  write_file(image, std::string(4096, 'x'));
  take_image(window(), image);
  choose_own_target(window(), blank);
  click(window().usb().flash_button());
  run_until([] { return !alerts().empty(); });
  expect_spoken_right("write confirmation");
  destroy_toplevels();
  open_window();

  show_alert(window(), tr("Fehler", "Error"), tr("Etwas ging schief.", "Something went wrong."));
  run_until([] { return !alerts().empty(); });
  expect_spoken_right("alert");
  destroy_toplevels();
  open_window();

  // The file chooser: the program's title and accept button, in the chosen language.
  show_usb_page(window());
  check_leaks_before_file_chooser();
  click(window().usb().browse_button());
  ASSERT_TRUE(run_until([] { return file_chooser() != nullptr; }));
  run_until_idle();
  bool titled = false, accept = false;
  std::string seen;
  for (const AccessibleControl& control : accessible_controls()) {
    seen += "[" + control.window + "|" + control.window_role + "|" + control.role + "|" + control.name + "] ";
    if (control.window != tr("ISO Datei auswählen", "Select ISO File")) continue;
    titled = true;
    accept |= control.role == "button" && control.name == tr("Öffnen", "Open");
  }
  EXPECT_TRUE(titled) << "the file chooser's title is the program's: " << seen;
  EXPECT_TRUE(accept) << "the file chooser's accept button is the program's: " << seen;
  cancel_file_chooser();
  ASSERT_TRUE(run_until([] { return file_chooser() == nullptr; }));
}

INSTANTIATE_TEST_SUITE_P(Locales, SpokenNames,
                         testing::Values(Setting{"C.UTF-8", false}, Setting{"C.UTF-8", true},
                                         Setting{"de_DE.UTF-8", false}, Setting{"de_DE.UTF-8", true}),
                         [](const auto& info) {
                           return std::string(info.param.locale[0] == 'C' ? "CLocale" : "GermanLocale") +
                                  (info.param.english ? "English" : "German");
                         });

}  // namespace
}  // namespace kelvari::test
