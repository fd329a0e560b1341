// What a screen reader and a keyboard user get beyond the names the bus carries (those are read
// in spoken_names_test): labels lead to their fields, the row tick boxes and the icon-only menu
// button say what they are for, and the format and unmount windows take mnemonics, Enter and
// Escape.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/texts.hpp"
#include "flash/flash_progress_window.hpp"
#include "format/format_window.hpp"
#include "mount/unmount_dialog.hpp"
#include "support/accessibility.hpp"
#include "support/environment.hpp"
#include "support/flash_gui.hpp"
#include "support/gui.hpp"
#include "support/inventory_rows.hpp"
#include "support/loop_device.hpp"
#include "ui/accessible.hpp"
#include "ui/alert.hpp"

namespace kelvari::test {
namespace {

using MainWindowAccessibility = GuiTest;

TEST_F(MainWindowAccessibility, MenuButtonAndTickBoxesSayWhatTheyAreForInTheLanguageInForce) {
  KELVARI_REQUIRE_ROOT();
  LoopDevice drive(32, "ext4");
  for (const bool english : {false, true}) {
    choose_language(window(), english ? "en" : "de");
    rescan(window());  // lists the new drive
    SCOPED_TRACE(english ? "English" : "German");
    Gtk::Button& menu = window().menu_button();
    EXPECT_EQ(tooltip_of(menu), english ? "Menu" : "Menü");
    EXPECT_EQ(accessible_name(menu), english ? "Menu" : "Menü");
    ShownRow row = drive_row(window(), drive.path());
    EXPECT_EQ(accessible_name(*row.check), english ? "Mount " + drive.path() : drive.path() + " einhängen");
    EXPECT_EQ(shown_label(*row.check), "") << "nothing on screen changes";
  }
}

TEST_F(MainWindowAccessibility, TargetDriveListSaysWhatItIsForInTheLanguageOfTheMoment) {
  // A control on a page not shown has no name (the toolkit holds it hidden).
  window().notebook().set_current_page(1);
  run_until_idle();
  Gtk::DropDown& targets = window().usb().target_list();
  EXPECT_EQ(accessible_name(targets), "2. Ziel-Laufwerk auswählen (VORSICHT: Daten werden gelöscht!)");
  choose_language(window(), "en");
  EXPECT_EQ(accessible_name(targets), "2. Select Target Drive (CAUTION: Data will be erased!)");
}

// The format and unmount windows, each with its buttons in order, the one Enter presses and
// what Enter and Escape then do.
struct DialogCase {
  const char* name;
  std::function<Gtk::Window&(KelvariWindow&)> open;
  std::vector<std::string> buttons;  // as shown, in order
  std::string default_button;
};

void PrintTo(const DialogCase& dialog_case, std::ostream* out) { *out << dialog_case.name; }

class DialogKeys : public GuiTest, public testing::WithParamInterface<DialogCase> {};


TEST_P(DialogKeys, ButtonsHaveMnemonicsEnterPressesTheDefaultAndEscapeCancels) {
  const DialogCase& dialog_case = GetParam();
  Gtk::Window& dialog = dialog_case.open(window());
  run_until_idle();
  std::vector<std::string> shown;
  std::set<guint> mnemonics;
  for (auto* b : find_all<Gtk::Button>(dialog)) {
    if (!b->get_use_underline()) continue;
    shown.push_back(shown_label(*b));
    const guint key = find_all<Gtk::Label>(*b).front()->get_mnemonic_keyval();
    EXPECT_NE(key, guint(GDK_KEY_VoidSymbol)) << shown.back();
    EXPECT_TRUE(mnemonics.insert(gdk_keyval_to_lower(key)).second) << "a mnemonic used twice: " << shown.back();
  }
  EXPECT_EQ(shown, dialog_case.buttons);
  ASSERT_NE(dialog.get_default_widget(), nullptr);
  EXPECT_EQ(shown_label(*dialog.get_default_widget()), dialog_case.default_button);

  EXPECT_TRUE(press_escape(dialog));
  EXPECT_FALSE(dialog.get_visible()) << "Escape cancels";
  EXPECT_TRUE(alerts().empty());
}

INSTANTIATE_TEST_SUITE_P(
    FormatAndUnmount, DialogKeys,
    testing::Values(DialogCase{"Format",
                               [](KelvariWindow& w) -> Gtk::Window& {
                                 open_format_window_and_wait(w, "/dev/sdz");
                                 return *w.disks().format_window();
                               },
                               {"Abbrechen", "Jetzt Formatieren"}, "Jetzt Formatieren"},
                    DialogCase{"Unmount",
                               [](KelvariWindow& w) -> Gtk::Window& {
                                 w.disks().open_unmount_dialog("/dev/sdz1", "/mnt/data");
                                 return *w.disks().unmount_dialog();
                               },
                               {"Abbrechen", "Aushängen"}, "Aushängen"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogKeys, EnterInTheFormatWindowAsksBeforeAnythingIsFormatted) {
  KELVARI_REQUIRE_ROOT();
  // A device that can be formatted: for any other the window says why not instead of asking.
  LoopDevice drive(32, "ext4", "KEEP");
  open_format_window_and_wait(window(), drive.path());
  FormatWindow& format = *window().disks().format_window();
  run_until_idle();
  press_enter(format);
  ASSERT_TRUE(run_until([] { return alerts().size() == 1; }));
  EXPECT_EQ(alerts().front().heading, "Sicher?");
  EXPECT_TRUE(format.get_visible());
}

TEST_F(DialogKeys, EnterInTheUnmountWindowConfirmsWithTheBoxAsItStands) {
  window().disks().open_unmount_dialog("/dev/sdz1", "/mnt/data");
  UnmountDialog& dialog = *window().disks().unmount_dialog();
  std::vector<bool> answers;
  dialog.on_done = [&](bool remove) { answers.push_back(remove); };
  // The box's mnemonic (Alt+E) ticks it as a click on its text does.
  dialog.remove_fstab_check->mnemonic_activate(false);
  run_until_idle();
  EXPECT_FALSE(dialog.remove_fstab_check->get_active());
  press_enter(dialog);
  // A button pressed from the keyboard answers once its pressed look has shown.
  run_until([&] { return !answers.empty(); });
  EXPECT_EQ(answers, std::vector<bool>{false});
  EXPECT_FALSE(dialog.get_visible());
}

TEST_F(DialogKeys, FormatWindowLabelsLeadToTheirFieldsAndNameThem) {
  open_format_window_and_wait(window(), "/dev/sdz");
  FormatWindow& format = *window().disks().format_window();
  run_until_idle();
  Gtk::Label& name = label(format, "Neuer Name (Label):");
  Gtk::Label& filesystem = label(format, "Dateisystem:");
  EXPECT_EQ(name.get_mnemonic_widget(), &format.label_entry);
  EXPECT_EQ(filesystem.get_mnemonic_widget(), &format.fs_drop_down);
  EXPECT_EQ(accessible_name(format.label_entry), "Neuer Name (Label):");
  // The drop-down is named by its label; the chosen filesystem is its value.
  EXPECT_EQ(accessible_name(format.fs_drop_down), "Dateisystem:");

  // Alt with the label's letter puts the focus into its field; for the combo box that is its
  // button, which the toolkit then presses, opening the list.
  auto focus_within = [&format](Gtk::Widget& field) {
    return [&format, &field] { return format.get_focus() && format.get_focus()->is_ancestor(field); };
  };
  format.gpt_check->grab_focus();
  name.mnemonic_activate(false);
  EXPECT_TRUE(run_until(focus_within(format.label_entry)));
  filesystem.mnemonic_activate(false);
  EXPECT_TRUE(run_until(focus_within(format.fs_drop_down)));
}

}  // namespace
}  // namespace kelvari::test
