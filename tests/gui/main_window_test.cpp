// The main window as it opens, its language switch and its menu.
#include <gtest/gtest.h>

#include "app/style.hpp"
#include "boot/boot_check_window.hpp"
#include "core/texts.hpp"
#include "pages/boot_summary.hpp"
#include "support/environment.hpp"
#include "support/gui.hpp"
#include "support/private_fstab.hpp"
#include "ui/accessible.hpp"

namespace kelvari::test {
namespace {

using MainWindow = GuiTest;

// The texts expected in one language, in the order expect_texts compares them. Both tables below
// are filled by position and every member is a string, so an entry in the wrong place still
// compiles and shows only as a failed comparison.
struct Texts {
  std::string title, disks_tab, usb_tab, heading, apply, iso_step, browse, no_iso, target_step, refresh, flash;
};

const Texts german{"Kelvari Datenträgerverwaltung", "Festplatten & Mounts", "Boot-Stick erstellen",
                   "Verfügbare Laufwerke und Partitionen:", "Ausgewählte Laufwerke mounten & fstab ergänzen",
                   "1. ISO-Datei auswählen", "ISO suchen...", "Keine ISO ausgewählt",
                   "2. Ziel-Laufwerk auswählen (VORSICHT: Daten werden gelöscht!)",
                   "Laufwerksliste aktualisieren", "ISO auf Stick schreiben"};
const Texts english{"Kelvari Storage Management", "Disks & Mounts", "Create Bootable USB",
                    "Available Drives and Partitions:", "Mount selected drives & update fstab",
                    "1. Select ISO File", "Browse ISO...", "No ISO selected",
                    "2. Select Target Drive (CAUTION: Data will be erased!)", "Refresh Drive List",
                    "Write ISO to USB"};

// Goes on after a mismatch, so one run lists every wrong text. It expects the placeholder instead
// of an image path, so it fits only a window in which no image has been chosen.
void expect_texts(KelvariWindow& w, const Texts& t) {
  EXPECT_EQ(w.get_title(), t.title);
  EXPECT_EQ(w.disks_tab_label().get_text(), t.disks_tab);
  EXPECT_EQ(w.usb_tab_label().get_text(), t.usb_tab);
  EXPECT_EQ(w.disks().heading().get_text(), t.heading);
  EXPECT_EQ(w.disks().apply_button().get_label(), t.apply);
  // get_label returns the source with its bold tags, get_text only what is displayed. Checking
  // both shows that the heading is bold and that its tags were parsed as markup.
  EXPECT_EQ(w.usb().iso_step_label().get_label(), "<b>" + t.iso_step + "</b>");
  EXPECT_EQ(w.usb().iso_step_label().get_text(), t.iso_step);
  EXPECT_EQ(w.usb().browse_button().get_label(), t.browse);
  EXPECT_EQ(w.usb().image_label().get_text(), t.no_iso);
  EXPECT_EQ(w.usb().target_step_label().get_label(), "<b>" + t.target_step + "</b>");
  EXPECT_EQ(w.usb().refresh_button().get_label(), t.refresh);
  EXPECT_EQ(w.usb().flash_button().get_label(), t.flash);
}

// The backup button is the one button of the header bar with an icon and a tooltip.
Gtk::Button& backup_button(KelvariWindow& w) {
  for (auto* b : find_all<Gtk::Button>(*w.get_titlebar()))
    if (b->get_icon_name() == "document-save-symbolic") return *b;
  // The function returns a reference and so has no way to say "none". GoogleTest reports the
  // exception as a failure of the calling test.
  throw std::runtime_error("no backup button");
}

TEST_F(MainWindow, OpensInGermanAtASizeThatFitsTheSmallestDisplay) {
  expect_texts(window(), german);
  expect_fits_smallest_display(window());
  // No image has been chosen yet, so the button that writes must not be usable.
  EXPECT_FALSE(window().usb().flash_button().is_sensitive());
  EXPECT_EQ(window().disks().drive_list().get_selection_mode(), Gtk::SelectionMode::NONE);
  EXPECT_EQ(window().notebook().get_n_pages(), 2);
  // The tooltip is not part of Texts, so it is compared separately for each language.
  EXPECT_EQ(tooltip_of(backup_button(window())), "fstab sichern");
  EXPECT_TRUE(window().disks().apply_button().has_css_class("suggested-action"));
  EXPECT_TRUE(window().usb().flash_button().has_css_class("destructive-action"));
  EXPECT_FALSE(window().usb().spinner().get_spinning());
  EXPECT_TRUE(alerts().empty());
}

TEST_F(MainWindow, LanguageActionsSwitchEveryTextInPlaceWithoutReadingADevice) {
  // A switch keeps the rows as the same widgets and asks for no scan. Other tests' devices may
  // bring a scan at any time, so each switch is watched by itself, without the main loop.
  auto rows = [&] {
    // Collects the widgets' addresses, not their texts, so that rows rebuilt with the same
    // contents count as a change.
    std::vector<Gtk::Widget*> now;
    for (auto* child = window().disks().drive_list().get_first_child(); child; child = child->get_next_sibling())
      now.push_back(child);
    return now;
  };
  // True only if the action was found, the same row widgets stand in the same order and the count
  // of scans asked for has not moved.
  auto relabels_only = [&](const std::string& action) {
    const auto before = rows();
    const unsigned scans = window().disks().scans().asked();
    // An action that does not exist would change neither rows nor count, so without this return a
    // misspelt name would pass as a clean switch.
    if (!window().activate_action("win." + action)) return false;
    return rows() == before && window().disks().scans().asked() == scans;
  };
  EXPECT_TRUE(relabels_only("lang_en"));
  run_until_idle();
  expect_texts(window(), english);
  EXPECT_TRUE(relabels_only("lang_de"));
  EXPECT_TRUE(relabels_only("lang_de"));  // the language in force, chosen again
  // The main loop has not run since the action, so the labels must already have changed within the
  // action itself.
  expect_texts(window(), german);
  // German is in force here, so the first toggle leads to English and the second one leads back.
  EXPECT_TRUE(relabels_only("toggle_lang"));
  expect_texts(window(), english);
  EXPECT_TRUE(is_english);
  EXPECT_EQ(tooltip_of(backup_button(window())), "Backup fstab");
  EXPECT_TRUE(relabels_only("toggle_lang"));
  expect_texts(window(), german);
  EXPECT_EQ(tooltip_of(backup_button(window())), "fstab sichern");
}

TEST_F(MainWindow, KeepsTheChosenImagePathAcrossASwitch) {
  // An ampersand is special in Pango markup, so this path would not come back whole if it were put
  // into markup unescaped.
  window().usb().choose_image("/srv/images/void & more.iso");
  activate_action(window(), "lang_en");
  // A switch may replace the placeholder for "no image", but never a path that stands in its
  // place.
  EXPECT_EQ(window().usb().image_label().get_text(), "/srv/images/void & more.iso");
  activate_action(window(), "lang_de");
  EXPECT_EQ(window().usb().image_label().get_text(), "/srv/images/void & more.iso");
}

// The language entries and About read the same in both languages; the boot check's entry is in
// the language chosen.
TEST_F(MainWindow, MenuReadsTheSameInBothLanguagesButForTheBootCheck) {
  const std::vector<std::string> expected = {"Deutsch", "English", "Über / About"};
  std::vector<std::string> labels = menu_labels(window());
  // Must be an assertion that ends the test: front() and begin() + 1 are undefined on an empty
  // list.
  ASSERT_EQ(labels.size(), 4u);
  EXPECT_EQ(labels.front(), "Startprüfung…");
  EXPECT_EQ(std::vector<std::string>(labels.begin() + 1, labels.end()), expected);
  activate_action(window(), "lang_en");
  labels = menu_labels(window());
  ASSERT_EQ(labels.size(), 4u);
  EXPECT_EQ(labels.front(), "Check Boot Entries…");
  EXPECT_EQ(std::vector<std::string>(labels.begin() + 1, labels.end()), expected);
  activate_action(window(), "lang_de");
  EXPECT_EQ(menu_labels(window()).front(), "Startprüfung…");
}

TEST_F(MainWindow, TheBootCheckEntryOpensTheCheckInEitherLanguage) {
  KELVARI_REQUIRE_ROOT();
  // The file holds a comment and no entry, which is why the summary further down says that there
  // are no lines.
  PrivateFstab fstab("# /etc/fstab of the test\n");
  // Each round sets its own language first, because the round before ends in the other one: German
  // opens the check and switches to English, then English opens it and switches to German.
  for (const bool english : {false, true}) {
    SCOPED_TRACE(english ? "English" : "German");
    activate_action(window(), english ? "lang_en" : "lang_de");
    activate_action(window(), "check_boot");
    BootCheckWindow* check = window().disks().boot_summary().window();
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->get_visible());
    EXPECT_TRUE(check->get_modal());
    EXPECT_EQ(check->get_transient_for(), &window());
    EXPECT_EQ(check->get_title(), english ? "Check Boot Entries" : "Startprüfung");
    // The summary is compared only once there is a result and the run has ended. If that never
    // happens, the test stops here rather than compare an unfinished text.
    ASSERT_TRUE(run_until([&] { return check->result() && !check->running(); }, 60000));
    EXPECT_EQ(check->summary_label->get_text(),
              english ? "No lines: nothing is mounted at boot" : "Keine Zeilen: Beim Start wird nichts eingehängt");
    // An open check follows a switch, as every window does.
    activate_action(window(), english ? "lang_de" : "lang_en");
    EXPECT_EQ(check->get_title(), english ? "Startprüfung" : "Check Boot Entries");
    click(*check->close_button);
    run_until_idle();
    // The window is still read after it was closed, so this relies on closing to hide the window
    // and not to destroy it.
    EXPECT_FALSE(check->get_visible());
  }
}

TEST_F(MainWindow, AboutOpensANewModalDialogEachTime) {
  activate_action(window(), "show_about");
  auto first = find_all<Gtk::AboutDialog>(window());  // not children of the main window
  std::vector<Gtk::AboutDialog*> dialogs;
  // The dialog is a toplevel of its own, so it is picked by type from the toplevels other than the
  // main window.
  for (auto* w : other_toplevels(&window()))
    if (auto* about = dynamic_cast<Gtk::AboutDialog*>(w)) dialogs.push_back(about);
  ASSERT_EQ(dialogs.size(), 1u);
  Gtk::AboutDialog* about = dialogs.front();
  EXPECT_EQ(about->get_program_name(), "Kelvari System Tool");
  EXPECT_EQ(about->get_version(), "2.0");
  EXPECT_EQ(about->get_website_label(), "Norbelt Website");
  EXPECT_EQ(about->get_logo_icon_name(), "drive-harddisk");
  EXPECT_EQ(about->get_copyright(), "© Norbelt");
  EXPECT_TRUE(about->get_authors().empty()) << "a credits page would bring the toolkit's own words";
  EXPECT_TRUE(about->get_modal());
  EXPECT_EQ(about->get_transient_for(), &window());
  close_window(*about);
  // With no toplevel left over, the single dialog counted after the second activation can only be
  // a new one.
  EXPECT_TRUE(other_toplevels(&window()).empty());

  activate_action(window(), "show_about");
  // The old pointer belongs to the closed dialog and must not be counted again.
  dialogs.clear();
  for (auto* w : other_toplevels(&window()))
    if (auto* next = dynamic_cast<Gtk::AboutDialog*>(w)) dialogs.push_back(next);
  ASSERT_EQ(dialogs.size(), 1u);
}

// What loading a sheet prints on standard error.
std::string errors_of_sheet(const std::string& sheet) {
  // Capturing starts before the load and ends after the main loop has settled, so messages from
  // either are included. The provider is held in a local variable until the output has been read.
  testing::internal::CaptureStderr();
  auto provider = load_style_sheet(sheet);
  run_until_idle();
  return testing::internal::GetCapturedStderr();
}

TEST(StyleSheet, TheProgramsSheetLoadsWithoutAnError) {
  if (!gui_init()) GTEST_SKIP() << "needs a display";
  const std::string said = errors_of_sheet(style_sheet);
  // Only the program's own prefix counts as an error, so other output on standard error does not
  // fail the test. It is shown if the test fails.
  EXPECT_EQ(said.find("CSS Fehler"), std::string::npos) << said;
}

TEST(StyleSheet, EachMistakeIsReportedWithTheToolkitsMessage) {
  if (!gui_init()) GTEST_SKIP() << "needs a display";
  // Two different mistakes, one in each rule: a property that does not exist, and a known property
  // with an unknown colour.
  const std::string said = errors_of_sheet("button { colour: red; }\nlabel { color: nosuchcolour; }\n");
  std::vector<std::string> reports;
  // Cuts one report from each prefix up to the end of its line. Searching on from at + 1 keeps the
  // same prefix from being found again.
  for (std::size_t at = said.find("CSS Fehler: "); at != std::string::npos; at = said.find("CSS Fehler: ", at + 1))
    reports.push_back(said.substr(at, said.find('\n', at) - at));
  ASSERT_EQ(reports.size(), 2u) << said;
  // The prefix alone is 12 characters long, so a longer report carries a message after it.
  for (const auto& report : reports) EXPECT_GT(report.size(), std::string("CSS Fehler: ").size()) << report;
}

}  // namespace
}  // namespace kelvari::test
