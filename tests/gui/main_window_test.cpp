// The main window as it opens, its language switch and its menu.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/style.hpp"
#include "boot/boot_check_window.hpp"
#include "core/texts.hpp"
#include "pages/boot_summary.hpp"
#include "support/environment.hpp"
#include "support/gui.hpp"
#include "support/private_fstab.hpp"
#include "support/pseudo_language.hpp"
#include "ui/accessible.hpp"

namespace kelvari::test {
namespace {

using MainWindow = GuiTest;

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

void expect_texts(KelvariWindow& w, const Texts& t) {
  EXPECT_EQ(w.get_title(), t.title);
  EXPECT_EQ(w.disks_tab_label().get_text(), t.disks_tab);
  EXPECT_EQ(w.usb_tab_label().get_text(), t.usb_tab);
  EXPECT_EQ(w.disks().heading().get_text(), t.heading);
  EXPECT_EQ(w.disks().apply_button().get_label(), t.apply);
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
  throw std::runtime_error("no backup button");
}

TEST_F(MainWindow, OpensInGermanAtASizeThatFitsTheSmallestDisplay) {
  expect_texts(window(), german);
  expect_fits_smallest_display(window());
  EXPECT_FALSE(window().usb().flash_button().is_sensitive());
  EXPECT_EQ(window().disks().drive_list().get_selection_mode(), Gtk::SelectionMode::NONE);
  EXPECT_EQ(window().notebook().get_n_pages(), 2);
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
    std::vector<Gtk::Widget*> now;
    for (auto* child = window().disks().drive_list().get_first_child(); child; child = child->get_next_sibling())
      now.push_back(child);
    return now;
  };
  auto relabels_only = [&](const std::string& code) {
    const auto before = rows();
    const unsigned scans = window().disks().scans().asked();
    if (!language_action(window(), code)) return false;
    return rows() == before && window().disks().scans().asked() == scans;
  };
  EXPECT_TRUE(relabels_only("en"));
  run_until_idle();
  expect_texts(window(), english);
  EXPECT_TRUE(relabels_only("de"));
  EXPECT_TRUE(relabels_only("de"));  // the language in force, chosen again
  expect_texts(window(), german);
  EXPECT_TRUE(relabels_only("en"));
  expect_texts(window(), english);
  EXPECT_EQ(current_language(), "en");
  EXPECT_EQ(tooltip_of(backup_button(window())), "Backup fstab");
  // A code no catalogue offers changes nothing.
  EXPECT_TRUE(relabels_only("xx"));
  EXPECT_EQ(current_language(), "en");
  EXPECT_TRUE(relabels_only("de"));
  expect_texts(window(), german);
  EXPECT_EQ(tooltip_of(backup_button(window())), "fstab sichern");
}

TEST_F(MainWindow, KeepsTheChosenImagePathAcrossASwitch) {
  window().usb().choose_image("/srv/images/void & more.iso");
  choose_language(window(), "en");
  EXPECT_EQ(window().usb().image_label().get_text(), "/srv/images/void & more.iso");
  choose_language(window(), "de");
  EXPECT_EQ(window().usb().image_label().get_text(), "/srv/images/void & more.iso");
}

// Each language with a catalogue is offered in its own name in either language; the boot
// check's entry and About are in the language chosen.
TEST_F(MainWindow, MenuOffersEachLanguageInItsOwnName) {
  std::vector<std::string> languages;
  for (const LanguageChoice& choice : available_languages()) languages.push_back(choice.own_name);
  ASSERT_NE(std::find(languages.begin(), languages.end(), "Deutsch"), languages.end());
  ASSERT_NE(std::find(languages.begin(), languages.end(), "English"), languages.end());
  auto expected = [&](const std::string& boot_check, const std::string& about) {
    std::vector<std::string> labels{boot_check};
    labels.insert(labels.end(), languages.begin(), languages.end());
    labels.push_back(about);
    return labels;
  };
  EXPECT_EQ(menu_labels(window()), expected("Startprüfung…", "Über"));
  choose_language(window(), "en");
  EXPECT_EQ(menu_labels(window()), expected("Check Boot Entries…", "About"));
  choose_language(window(), "de");
  EXPECT_EQ(menu_labels(window()), expected("Startprüfung…", "Über"));
}

// A catalogue that appears beside the others is offered and followed with no change to the code:
// the menu names it in itself, and a switch relabels the window and both pages in place.
class ThirdLanguage : public GuiTest {
 protected:
  void SetUp() override {
    KELVARI_REQUIRE_ROOT();
    pseudo_ = std::make_unique<PseudoLanguage>();
    GuiTest::SetUp();
  }
  void TearDown() override {
    GuiTest::TearDown();
    pseudo_.reset();
  }
  std::unique_ptr<PseudoLanguage> pseudo_;
};

TEST_F(ThirdLanguage, IsOfferedInItsOwnNameAndRelabelsTheWindow) {
  const auto labels = menu_labels(window());
  EXPECT_NE(std::find(labels.begin(), labels.end(), PseudoLanguage::own_name), labels.end()) << testing::PrintToString(labels);
  choose_language(window(), PseudoLanguage::code);
  EXPECT_EQ(current_language(), PseudoLanguage::code);
  Texts wrapped = english;
  for (std::string* text : {&wrapped.title, &wrapped.disks_tab, &wrapped.usb_tab, &wrapped.heading, &wrapped.apply,
                            &wrapped.iso_step, &wrapped.browse, &wrapped.no_iso, &wrapped.target_step,
                            &wrapped.refresh, &wrapped.flash})
    *text = pseudo(*text);
  expect_texts(window(), wrapped);
  EXPECT_EQ(tooltip_of(backup_button(window())), pseudo("Backup fstab"));
  EXPECT_EQ(menu_labels(window()).front(), pseudo("Check Boot Entries…"));
  choose_language(window(), "de");
  expect_texts(window(), german);
}

TEST_F(MainWindow, TheBootCheckEntryOpensTheCheckInEitherLanguage) {
  KELVARI_REQUIRE_ROOT();
  PrivateFstab fstab("# /etc/fstab of the test\n");
  for (const bool english : {false, true}) {
    SCOPED_TRACE(english ? "English" : "German");
    choose_language(window(), english ? "en" : "de");
    activate_action(window(), "check_boot");
    BootCheckWindow* check = window().disks().boot_summary().window();
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->get_visible());
    EXPECT_TRUE(check->get_modal());
    EXPECT_EQ(check->get_transient_for(), &window());
    EXPECT_EQ(check->get_title(), english ? "Check Boot Entries" : "Startprüfung");
    ASSERT_TRUE(run_until([&] { return check->result() && !check->running(); }, 60000));
    EXPECT_EQ(check->summary_label->get_text(),
              english ? "No lines: nothing is mounted at boot" : "Keine Zeilen: Beim Start wird nichts eingehängt");
    // An open check follows a switch, as every window does.
    choose_language(window(), english ? "de" : "en");
    EXPECT_EQ(check->get_title(), english ? "Startprüfung" : "Check Boot Entries");
    click(*check->close_button);
    run_until_idle();
    EXPECT_FALSE(check->get_visible());
  }
}

TEST_F(MainWindow, AboutOpensANewModalDialogEachTime) {
  activate_action(window(), "show_about");
  auto first = find_all<Gtk::AboutDialog>(window());  // not children of the main window
  std::vector<Gtk::AboutDialog*> dialogs;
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
  EXPECT_TRUE(other_toplevels(&window()).empty());

  activate_action(window(), "show_about");
  dialogs.clear();
  for (auto* w : other_toplevels(&window()))
    if (auto* next = dynamic_cast<Gtk::AboutDialog*>(w)) dialogs.push_back(next);
  ASSERT_EQ(dialogs.size(), 1u);
}

// What loading a sheet prints on standard error.
std::string errors_of_sheet(const std::string& sheet) {
  testing::internal::CaptureStderr();
  auto provider = load_style_sheet(sheet);
  run_until_idle();
  return testing::internal::GetCapturedStderr();
}

TEST(StyleSheet, TheProgramsSheetLoadsWithoutAnError) {
  if (!gui_init()) GTEST_SKIP() << "needs a display";
  const std::string said = errors_of_sheet(style_sheet);
  EXPECT_EQ(said.find("CSS Fehler"), std::string::npos) << said;
}

TEST(StyleSheet, EachMistakeIsReportedWithTheToolkitsMessage) {
  if (!gui_init()) GTEST_SKIP() << "needs a display";
  const std::string said = errors_of_sheet("button { colour: red; }\nlabel { color: nosuchcolour; }\n");
  std::vector<std::string> reports;
  for (std::size_t at = said.find("CSS Fehler: "); at != std::string::npos; at = said.find("CSS Fehler: ", at + 1))
    reports.push_back(said.substr(at, said.find('\n', at) - at));
  ASSERT_EQ(reports.size(), 2u) << said;
  for (const auto& report : reports) EXPECT_GT(report.size(), std::string("CSS Fehler: ").size()) << report;
}

}  // namespace
}  // namespace kelvari::test
