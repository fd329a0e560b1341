// The format window under a real display: its widgets and texts, the label field that follows
// the chosen filesystem, what is refused before the confirmation, the confirmation and every way
// of declining it, the GPT box for whole disks only, a confirmed format of each type on a loop
// device of the test's own, failed formats and installations explained while the window keeps
// the choices, the progress window with a window that keeps drawing during a real shred, and
// the replacement of a window held from before.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include "core/texts.hpp"
#include "filesystems/filesystems.hpp"
#include "format/format_texts.hpp"
#include "format/format_window.hpp"
#include "filesystems/installer.hpp"
#include "inventory/probes.hpp"
#include "support/environment.hpp"
#include "support/format_checks.hpp"
#include "support/gui.hpp"
#include "support/loop_device.hpp"
#include "support/main_loop_watch.hpp"
#include "support/result_details.hpp"
#include "support/stand_ins.hpp"
#include "ui/result_window.hpp"

namespace kelvari::test {
namespace {

// Walks the sibling chain from the first child, so the result holds only direct children, in the
// order the toolkit keeps them. The tests use positions in this list to check the layout. The
// pointers are borrowed and are good only while the parent keeps those children.
std::vector<Gtk::Widget*> children(Gtk::Widget& parent) {
  std::vector<Gtk::Widget*> found;
  for (auto* child = parent.get_first_child(); child; child = child->get_next_sibling()) found.push_back(child);
  return found;
}

// Throws instead of using ASSERT, because gtest's fatal assertions need a function that returns
// void. The condition is exactly one alert, so a second alert that opens beside the confirmation
// fails the test just as a missing one does.
Alert the_confirmation() {
  if (!run_until([] { return alerts().size() == 1; }))
    throw std::runtime_error("expected one confirmation, found " + std::to_string(alerts().size()));
  return alerts().front();
}

// Watches for the drive list's rebuild: scan_disks removes every row, so a marker row put in
// by the test is destroyed by it. Records whether the format window was still shown then.
struct RebuildWatch {
  // Both flags are written by the destroy handler and read by the tests after the format has
  // ended. window_shown_then means something only when rebuilt is true.
  bool rebuilt = false;
  bool window_shown_then = false;
  sigc::connection watching;
  // The handler captures this object and the format window by address, so the watch must stay
  // where it was built and the format window must still exist when the list is rebuilt.
  RebuildWatch(KelvariWindow& main, FormatWindow& format) {
    // A managed row belongs to the list once appended, so removing it there destroys it and fires
    // the signal. A row owned by the test would survive the removal and the rebuild would go
    // unnoticed.
    auto* marker = Gtk::make_managed<Gtk::ListBoxRow>();
    watching = marker->signal_destroy().connect([this, &format] {
      rebuilt = true;
      window_shown_then = format.get_visible();
    });
    main.disks().drive_list().append(*marker);
  }
  // The marker may outlive the test body (it goes with the main window).
  ~RebuildWatch() { watching.disconnect(); }
};

// The expected texts in one language. Both constants below fill it by position, so a new member
// needs its text at the same place in each of them. detail_before and detail_after enclose the
// device path in the confirmation.
struct WindowTexts {
  std::string title_prefix, warning, status_prefix, name, placeholder, filesystem, secure, secure_tip, gpt,
      cancel, format;
  std::string heading, detail_before, detail_after, yes;
};

const WindowTexts german{"Formatieren: ", "⚠ WARNUNG: Alle Daten werden gelöscht!", "Laufwerk-Status: ",
                         "Neuer Name (Label):", "z.B. Backup", "Dateisystem:", "Sicheres Löschen (langsam)",
                         "Überschreibt mit Zufallsdaten vor dem Formatieren", "Neue Partitionstabelle (GPT)",
                         "Abbrechen", "Jetzt Formatieren",
                         "Sicher?", "Alle Daten auf ", " werden unwiderruflich gelöscht!", "Ja, formatieren"};
const WindowTexts english{"Format: ", "⚠ WARNING: All data will be erased!", "Drive Status: ",
                          "New Name (Label):", "e.g. Backup", "Filesystem:", "Secure Erase (slow)",
                          "Overwrites with random data before formatting", "New Partition Table (GPT)",
                          "Cancel", "Format Now",
                          "Are you sure?", "All data on ", " will be permanently erased!", "Yes, format"};

using FormatWindowOpening = GuiTest;

TEST_F(FormatWindowOpening, BuildsItsWidgetsInOrderWithTheDefaults) {
  // Built directly and never shown: once shown, the toolkit stores the size the content needs
  // as the default size.
  const std::string device = "/dev/sdz";  // building the window touches no device
  // The identity is empty and the callback does nothing, since this test never starts a format; it
  // looks only at how the window is built.
  FormatWindow format(window(), jobs_, device, DeviceIdentity{}, [] {});
  EXPECT_FALSE(format.get_visible()) << "the opener shows it";
  EXPECT_TRUE(format.get_modal());
  EXPECT_EQ(format.get_transient_for(), &window());
  EXPECT_EQ(format.device, device);
  EXPECT_EQ(format.get_title(), "Formatieren: /dev/sdz");
  expect_fits_smallest_display(format);

  auto* box = dynamic_cast<Gtk::Box*>(format.get_child());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->get_orientation(), Gtk::Orientation::VERTICAL);
  EXPECT_EQ(box->get_spacing(), 10);
  EXPECT_EQ(box->get_margin_start(), 15);
  EXPECT_EQ(box->get_margin_bottom(), 15);
  const auto items = children(*box);
  // The positions used below depend on this count and order. Items 3 and 6 are not looked at here;
  // the captions for name and filesystem are searched by text in the language test.
  ASSERT_EQ(items.size(), 11u);
  auto* warning = dynamic_cast<Gtk::Label*>(items[0]);
  auto* status = dynamic_cast<Gtk::Label*>(items[1]);
  ASSERT_TRUE(warning && status);
  EXPECT_EQ(warning->get_label(), "<b>" + german.warning + "</b>");
  EXPECT_TRUE(warning->has_css_class("error"));
  EXPECT_TRUE(warning->get_use_markup());
  // The health is asked off the interface thread: "…" until the answer has come back.
  EXPECT_EQ(status->get_text(), german.status_prefix + "…");
  // The test asks for the health itself and puts the answer through the same text function, so the
  // expectation holds whatever this machine answers for a device such as /dev/sdz.
  const std::string health = german.status_prefix + health_text(smart_health(device));
  EXPECT_TRUE(run_until([&] { return status->get_text() == health; }, 10000)) << status->get_text();
  EXPECT_FALSE(status->get_use_markup());
  EXPECT_EQ(status->get_xalign(), 0.0f);
  EXPECT_NE(dynamic_cast<Gtk::Separator*>(items[2]), nullptr);
  EXPECT_EQ(items[4], &format.label_entry);
  // The note under the field is always part of the box and only its visibility changes, so the
  // positions of the later items stay the same whether or not it says anything.
  EXPECT_EQ(items[5], format.label_note);
  EXPECT_FALSE(format.label_note->get_visible()) << "nothing to say about an empty label";
  EXPECT_EQ(items[7], &format.fs_drop_down);
  EXPECT_EQ(items[8], format.secure_erase_check);
  EXPECT_EQ(items[9], format.gpt_check);
  auto* buttons = dynamic_cast<Gtk::Box*>(items[10]);
  ASSERT_NE(buttons, nullptr);
  EXPECT_EQ(buttons->get_orientation(), Gtk::Orientation::HORIZONTAL);
  EXPECT_EQ(buttons->get_spacing(), 10);
  const auto row = children(*buttons);
  ASSERT_EQ(row.size(), 2u);
  auto* cancel = dynamic_cast<Gtk::Button*>(row[0]);
  auto* go = dynamic_cast<Gtk::Button*>(row[1]);
  ASSERT_TRUE(cancel && go);
  EXPECT_EQ(shown_label(*cancel), german.cancel);
  EXPECT_EQ(shown_label(*go), german.format);
  EXPECT_TRUE(go->has_css_class("destructive-action"));
  EXPECT_FALSE(cancel->has_css_class("destructive-action"));

  EXPECT_EQ(format.label_entry.get_text(), "");
  EXPECT_EQ(format.chosen_filesystem(), "ext4");
  EXPECT_FALSE(format.secure_erase_check->get_active());
  EXPECT_FALSE(format.gpt_check->get_active());
  EXPECT_TRUE(format.gpt_check->get_sensitive());
  EXPECT_EQ(format.label_entry.get_max_length(), 16) << "ext4 holds 16 bytes";

  // The choices are the filesystem table's, in its order, and nothing else.
  auto model = format.fs_drop_down.get_model();
  ASSERT_EQ(model->get_n_items(), filesystems().size()) << "exactly the table's choices";
  for (std::size_t i = 0; i < filesystems().size(); ++i) {
    // Selecting by index ties three things to the same table row: the drop-down's position, the id
    // that chosen_filesystem returns and the name shown. A model in another order would format
    // with a type other than the one displayed.
    format.fs_drop_down.set_selected(static_cast<guint>(i));
    const Filesystem& filesystem = filesystems()[i];
    EXPECT_EQ(format.chosen_filesystem(), std::string(filesystem.id));
    auto item = std::dynamic_pointer_cast<Gtk::StringObject>(model->get_object(static_cast<guint>(i)));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->get_string(), std::string(filesystem.shown));
  }
  // An id outside the table is refused with false. The other tests wrap this call in ASSERT_TRUE
  // where a silently kept earlier choice would make them test the wrong type.
  EXPECT_FALSE(format.choose_filesystem("xfs"));
}

TEST_F(FormatWindowOpening, ASlowHealthQueryNeitherDelaysTheWindowNorHoldsItsLoop) {
  StandIns tools;
  tools.script("smartctl", "sleep 1\necho 'SMART overall-health self-assessment test result: PASSED'");
  LoopWatch watch;
  const auto start = std::chrono::steady_clock::now();
  FormatWindow format(window(), jobs_, "/dev/sdz", DeviceIdentity{}, [] {});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  const auto items = children(*dynamic_cast<Gtk::Box*>(format.get_child()));
  ASSERT_GT(items.size(), 1u);
  auto* status = dynamic_cast<Gtk::Label*>(items[1]);
  ASSERT_NE(status, nullptr);
  // The placeholder is read before the test turns the main loop, so the answer has had no turn in
  // which to reach the label.
  EXPECT_EQ(status->get_text(), german.status_prefix + "…");
  // The wait goes through the watch so that each turn of the loop is timed while the answer is
  // outstanding. A query run on the interface thread would show up as a gap of about a second in
  // longest().
  EXPECT_TRUE(watch.run_until([&] { return status->get_text() == german.status_prefix + "✓ Gesund"; },
                              std::chrono::seconds(10)))
      << status->get_text();
  EXPECT_LT(watch.longest(), window_gap_limit);
}

TEST_F(FormatWindowOpening, TheLabelFieldFollowsTheChosenFilesystemAndShowsWhatWillBeWritten) {
  FormatWindow format(window(), jobs_, "/dev/sdz", DeviceIdentity{}, [] {});
  for (const auto& filesystem : filesystems()) {
    ASSERT_TRUE(format.choose_filesystem(filesystem.id));
    // The field's limit must change with every choice, so the whole table is walked in one window.
    // A limit left over from the previous type would fail at the first row with a different
    // maximum.
    EXPECT_EQ(format.label_entry.get_max_length(), static_cast<int>(filesystem.label.max)) << filesystem.id;
  }
  const Filesystem& fat = *find_filesystem("vfat");
  format.choose_filesystem("vfat");
  // The ten typed characters become eleven, because Ä is written as AE. Eleven is just what a FAT
  // label can hold, so the label is still accepted and the note shows the changed spelling.
  format.label_entry.set_text("FOTOS MÄRZ");
  EXPECT_TRUE(format.label_note->get_visible());
  EXPECT_EQ(format.label_note->get_text(), "Wird geschrieben als: FOTOS MAERZ");
  format.choose_filesystem("exfat");
  EXPECT_FALSE(format.label_note->get_visible()) << "exFAT holds the label as typed";
  format.choose_filesystem("vfat");
  // A quotation mark has no replacement in a FAT label, so the same note now carries the reason
  // for the refusal in place of a preview. The expected text comes from the functions that check
  // and explain labels, which keeps this test free of the wording.
  format.label_entry.set_text("say \"hi\"");
  EXPECT_TRUE(format.label_note->get_visible());
  EXPECT_EQ(format.label_note->get_text(), label_problem_text(fat, check_label(fat, "say \"hi\"")));
  format.label_entry.set_text("BACKUP");
  EXPECT_FALSE(format.label_note->get_visible());
  // A longer label is cut to the new filesystem's length when the choice changes.
  format.choose_filesystem("btrfs");
  // The text has 22 characters, which btrfs accepts. Switching to ext4 keeps the first 16,
  // "Sicherung vom Di", so the field never shows more than its new limit allows.
  format.label_entry.set_text("Sicherung vom Dienstag");
  format.choose_filesystem("ext4");
  EXPECT_EQ(format.label_entry.get_text(), "Sicherung vom Di");
}

// The parameter is the language that the window has to end up in: true for English, false for
// German. Each run starts in the other one, so both directions of the switch are covered.
class FormatWindowLanguage : public GuiTest, public testing::WithParamInterface<bool> {};

TEST_P(FormatWindowLanguage, FollowsASwitchWhileItIsOpenWithEveryText) {
  KELVARI_REQUIRE_ROOT();
  const bool in_english = GetParam();
  const WindowTexts& texts = in_english ? english : german;
  // Opened in the other language; the switch while it is open relabels it whole.
  activate_action(window(), in_english ? "lang_de" : "lang_en");
  // "Format Now" asks only for a device that can be formatted.
  LoopDevice loop(32);
  const std::string device = loop.path();
  open_format_window_and_wait(window(), device);
  FormatWindow& format = *window().disks().format_window();
  activate_action(window(), in_english ? "lang_en" : "lang_de");
  // The health in the language in force, also when it comes after the switch.
  const std::string health = texts.status_prefix + health_text(smart_health(device), in_english);
  ASSERT_TRUE(run_until([&] { return find_labels(format, health).size() == 1; }, 10000));

  EXPECT_EQ(format.get_title(), texts.title_prefix + device);
  EXPECT_EQ(find_labels(format, texts.warning).size(), 1u);
  EXPECT_EQ(find_labels(format, texts.name).size(), 1u);
  EXPECT_EQ(find_labels(format, texts.filesystem).size(), 1u);
  EXPECT_EQ(format.label_entry.get_placeholder_text(), texts.placeholder);
  EXPECT_EQ(shown_label(*format.secure_erase_check), texts.secure);
  EXPECT_EQ(format.secure_erase_check->get_tooltip_text(), texts.secure_tip);
  EXPECT_EQ(shown_label(*format.gpt_check), texts.gpt);
  EXPECT_EQ(find_buttons(format, texts.cancel).size(), 1u);
  EXPECT_EQ(find_buttons(format, texts.format).size(), 1u);

  // The confirmation is opened after the switch, so its texts show that windows created later also
  // use the new language.
  click(button(format, texts.format));
  const Alert confirmation = the_confirmation();
  EXPECT_EQ(confirmation.heading, texts.heading);
  EXPECT_EQ(confirmation.detail, texts.detail_before + device + texts.detail_after);
  EXPECT_EQ(confirmation.window->get_transient_for(), &format);
  EXPECT_EQ(find_buttons(*confirmation.window, texts.cancel).size(), 1u);
  EXPECT_EQ(find_buttons(*confirmation.window, texts.yes).size(), 1u);
  answer_alert(confirmation, texts.cancel);
}

INSTANTIATE_TEST_SUITE_P(Texts, FormatWindowLanguage, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "English" : "German"; });

// Stand-ins for every tool the pipeline could start, so that a format that should not happen
// shows up as calls instead of touching anything.
void stand_in_every_format_tool(StandIns& tools) {
  // With add, a tool is only recorded and does no work. The query and installation tools are
  // included because a format that needs a package would call them before anything that writes.
  for (const char* tool : {"xbps-query", "xbps-install", "shred", "parted", "udevadm", "wipefs"}) tools.add(tool);
  // The mkfs names come from the table, so a filesystem added there is covered without a change
  // here.
  for (const auto& filesystem : filesystems()) tools.add(std::string(filesystem.mkfs));
}

// The alert that a format or a refusal opened, once it is there.
Alert the_alert(const std::string& heading, int timeout_ms = 60000) {
  // Unlike the_confirmation, this accepts other alerts beside the wanted one and looks only at the
  // heading. The default of 60 seconds leaves room for a whole format to run before its result
  // appears.
  if (!run_until(
          [&] {
            for (const auto& alert : alerts())
              if (alert.heading == heading) return true;
            return false;
          },
          timeout_ms))
    throw std::runtime_error("no alert \"" + heading + "\"");
  // run_until only reports success, so the alert is looked up a second time. No turn of the main
  // loop lies between the two searches, which is why the throw after this loop should not be
  // reached.
  for (const auto& alert : alerts())
    if (alert.heading == heading) return alert;
  throw std::logic_error("unreachable");
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One input that must be refused. type is a filesystem id, heading must match the alert in full,
// and detail_part need only occur somewhere in its text.
struct Refused {
  std::string name;
  std::string type;
  std::string label;
  std::string heading;
  std::string detail_part;
};

// gtest finds this overload through the argument's namespace and prints the case's name in
// messages, where it would otherwise dump the bytes of the struct.
void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

class RefusedBeforeTheQuestion : public GuiTest, public testing::WithParamInterface<Refused> {};

TEST_P(RefusedBeforeTheQuestion, IsToldWithTheRuleAndRunsNothing) {
  KELVARI_REQUIRE_ROOT();
  const auto& param = GetParam();
  LoopDevice loop(32, "ext4", "KEEP");
  StandIns tools;
  stand_in_every_format_tool(tools);
  open_format_window_and_wait(window(), loop.path());
  FormatWindow& format = *window().disks().format_window();
  ASSERT_TRUE(format.choose_filesystem(param.type));
  format.label_entry.set_text(param.label);
  // Both options are switched on so that a format started by mistake would call the most tools,
  // and shred or parted would appear among the recorded calls.
  format.secure_erase_check->set_active(true);
  format.gpt_check->set_active(true);

  click(button(format, "Jetzt Formatieren"));
  const Alert refusal = the_alert(param.heading, 5000);
  EXPECT_EQ(refusal.window->get_transient_for(), &format);
  EXPECT_TRUE(contains(refusal.detail, param.detail_part)) << refusal.detail;
  // A confirmation opened by mistake might come a few turns after the refusal. Letting the loop
  // run empty first gives it the chance to appear before the alerts are counted.
  run_until_idle();
  EXPECT_EQ(alerts().size(), 1u) << "no confirmation after a refusal";
  EXPECT_TRUE(tools.calls().empty());
  EXPECT_TRUE(format.get_visible());
  EXPECT_EQ(format.label_entry.get_text(), param.label);
  EXPECT_EQ(probe_filesystem(loop.path()).label, "KEEP");
}

// "Größenänderung" has 14 characters and so fits the entry's limit of 16, but ö, ß and ä take two
// bytes each in UTF-8, which makes 17 bytes. Only the check on the button catches that. The btrfs
// case has a valid label and fails on size alone: the device has 32 MiB where at least 111 are
// needed.
INSTANTIATE_TEST_SUITE_P(
    Format, RefusedBeforeTheQuestion,
    testing::Values(Refused{"FatQuote", "vfat", "say \"hi\"", "Das Label kann nicht verwendet werden",
                            "FAT32-Labels können „\"“ nicht enthalten. FAT32-Labels bestehen aus ASCII-Buchstaben"},
                    Refused{"FatNoName", "vfat", "NO NAME", "Das Label kann nicht verwendet werden", "„NO NAME“"},
                    Refused{"Ext4TooLong", "ext4", "Größenänderung", "Das Label kann nicht verwendet werden",
                            "ext4-Labels haben höchstens 16 Bytes; dieses hat 17"},
                    Refused{"DeviceTooSmall", "btrfs", "DATEN", "Laufwerk zu klein", "braucht mindestens 111"}),
    [](const auto& info) { return info.param.name; });

TEST_F(FormatWindowOpening, OffersANewPartitionTableOnlyForAWholeDisk) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("parted");
  LoopDevice loop(64);
  loop.partition_gpt();
  open_format_window_and_wait(window(), loop.partition(1));
  FormatWindow& partition = *window().disks().format_window();
  // Insensitive and unchecked belong together: a box that was greyed out but still active would
  // ask for a new table on a partition. The tooltip must not be empty, so the user can learn why
  // the box is unavailable.
  EXPECT_FALSE(partition.gpt_check->get_sensitive());
  EXPECT_FALSE(partition.gpt_check->get_active());
  EXPECT_FALSE(partition.gpt_check->get_tooltip_text().empty());
  // Opening the second window replaces the first, so the reference named partition must not be
  // used after this call.
  open_format_window_and_wait(window(), loop.path());
  FormatWindow& disk = *window().disks().format_window();
  EXPECT_TRUE(disk.gpt_check->get_sensitive());
  EXPECT_FALSE(disk.gpt_check->get_active());
}

TEST_F(FormatWindowOpening, CancelHidesTheWindowAndFormatsNothing) {
  KELVARI_REQUIRE_ROOT();
  LoopDevice loop(32, "ext4", "KEEP");
  StandIns tools;
  stand_in_every_format_tool(tools);
  open_format_window_and_wait(window(), loop.path());
  FormatWindow& format = *window().disks().format_window();
  // Cancelling must leave the drive list alone too. If the marker row were destroyed here, the
  // window would have scanned the disks although nothing had changed.
  RebuildWatch watch(window(), format);
  EXPECT_TRUE(format.get_visible());
  click(button(format, "Abbrechen"));
  EXPECT_FALSE(format.get_visible());
  EXPECT_TRUE(alerts().empty());
  EXPECT_TRUE(tools.calls().empty());
  EXPECT_FALSE(watch.rebuilt);
}

// One way to turn the question down. The function gets the open confirmation and acts on it as a
// user would, through a button, a key or the window's close request.
struct Declining {
  std::string name;
  std::function<void(const Alert&)> answer;
};

void PrintTo(const Declining& c, std::ostream* os) { *os << c.name; }

class DecliningTheConfirmation : public GuiTest, public testing::WithParamInterface<Declining> {};

TEST_P(DecliningTheConfirmation, FormatsNothingAndKeepsTheWindow) {
  KELVARI_REQUIRE_ROOT();
  LoopDevice loop(32, "ext4", "KEEP");
  StandIns tools;
  stand_in_every_format_tool(tools);
  open_format_window_and_wait(window(), loop.path());
  FormatWindow& format = *window().disks().format_window();
  // A label that differs from both the default and the one on the device, so the checks at the end
  // can tell a kept window from one that was reset or filled from the disk.
  format.label_entry.set_text("NEU");
  RebuildWatch watch(window(), format);

  click(button(format, "Jetzt Formatieren"));
  GetParam().answer(the_confirmation());
  // The confirmation must have closed before anything is checked. The idle run after it gives a
  // format started by mistake time to reach its first tool.
  ASSERT_TRUE(run_until([] { return alerts().empty(); })) << "the confirmation is still open";
  run_until_idle();

  EXPECT_TRUE(tools.calls().empty());
  EXPECT_FALSE(watch.rebuilt);
  EXPECT_TRUE(format.get_visible());
  EXPECT_EQ(format.label_entry.get_text(), "NEU");
  EXPECT_EQ(probe_filesystem(loop.path()).label, "KEEP");
}

// Enter is listed among the ways to decline, so the button it activates must not be the
// destructive one: pressing the key by reflex has to leave the data in place.
INSTANTIATE_TEST_SUITE_P(
    Confirmation, DecliningTheConfirmation,
    testing::Values(Declining{"CancelButton", [](const Alert& a) { answer_alert(a, "Abbrechen"); }},
                    Declining{"Enter", [](const Alert& a) { press_enter(*a.window); }},
                    Declining{"Escape", [](const Alert& a) { press_escape(*a.window); }},
                    Declining{"Closing", [](const Alert& a) { close_window(*a.window); }}),
    [](const auto& info) { return info.param.name; });

class ConfirmedFormat : public GuiTest, public testing::WithParamInterface<Filesystem> {};

TEST_P(ConfirmedFormat, WritesTheLabelItShowedThenRebuildsTheListBeforeTheWindowHides) {
  KELVARI_REQUIRE_ROOT();
  const Filesystem& filesystem = GetParam();
  KELVARI_REQUIRE_FILESYSTEM_TOOLS(filesystem);
  const std::string type(filesystem.id);
  // The device has at least 40 MiB, or the filesystem's own minimum if that is larger; a minimum
  // of 111, for example, gives 111. The old filesystem is always of another type than the new one,
  // vfat under ext4 and ext4 under the rest, so leftover tags cannot pass for a successful format.
  LoopDevice loop(std::max<std::uint64_t>(filesystem.minimum_mib, 40), type == "ext4" ? "vfat" : "ext4", "OLD");
  open_format_window_and_wait(window(), loop.path());
  FormatWindow& format = *window().disks().format_window();
  // Checks the path held by the window, which is the one that will be erased, before anything is
  // confirmed. The tools are real in this test, so a wrong path would cost a real disk its data.
  require_own_device(format.device);
  ASSERT_TRUE(format.choose_filesystem(type));
  format.label_entry.set_text("Fotos März");
  // Only vfat changes the typed label, writing ä as ae, and only then does the note appear. This
  // one string is compared with the note, the result's text and the tag on the device, so all
  // three must agree.
  const std::string written = type == "vfat" ? "Fotos Maerz" : "Fotos März";
  EXPECT_EQ(format.label_note->get_visible(), type == "vfat");
  if (type == "vfat") {
    EXPECT_EQ(format.label_note->get_text(), "Wird geschrieben als: " + written);
  }
  RebuildWatch watch(window(), format);

  click(button(format, "Jetzt Formatieren"));
  answer_alert(the_confirmation(), "Ja, formatieren");
  // The window hides itself only after a success; a failed format leaves it open. The wait
  // therefore ends in a timeout if any step fails.
  ASSERT_TRUE(run_until([&] { return !format.get_visible(); }, 60000));

  EXPECT_TRUE(watch.rebuilt);
  EXPECT_TRUE(watch.window_shown_then) << "scan_disks must run before the window hides";
  // The result, over the main window, since the format window has gone.
  const auto shown = alerts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].heading, "Formatieren abgeschlossen");
  EXPECT_TRUE(contains(shown[0].detail, loop.path())) << shown[0].detail;
  EXPECT_TRUE(contains(shown[0].detail, "„" + written + "“")) << shown[0].detail;
  EXPECT_EQ(shown[0].window->get_transient_for(), &window());
  EXPECT_EQ(format.progress_window, nullptr) << "the progress window goes with the format";
  // Read back from the device itself, so the result does not rest on what the window reports. The
  // tags show type and label, and the checker's status 0 shows that the filesystem behind them is
  // consistent.
  const auto tags = probe_filesystem(loop.path());
  EXPECT_EQ(tags.status, 0);
  EXPECT_EQ(tags.type, type);
  EXPECT_EQ(tags.label, written);
  EXPECT_EQ(check_filesystem(type, loop.path()), 0);
}

INSTANTIATE_TEST_SUITE_P(EachType, ConfirmedFormat, testing::ValuesIn(filesystems()),
                         [](const auto& info) { return std::string(info.param.id); });

// Confirms the format the window is set up for.
void confirm_format(FormatWindow& format) {
  // Returns once the question has been answered. The format itself goes on while the main loop
  // turns, so callers must wait for its result before they check anything.
  click(button(format, "Jetzt Formatieren"));
  answer_alert(the_confirmation(), "Ja, formatieren");
}

// Expects both check boxes to be active, so it suits only tests that switched both on before the
// format. The label and type are passed in. The progress window must be gone by the time the
// failure is shown.
void expect_choices_kept(FormatWindow& format, const std::string& label, const std::string& type) {
  EXPECT_TRUE(format.get_visible());
  EXPECT_EQ(format.label_entry.get_text(), label);
  EXPECT_EQ(format.chosen_filesystem(), type);
  EXPECT_TRUE(format.secure_erase_check->get_active());
  EXPECT_TRUE(format.gpt_check->get_active());
  EXPECT_EQ(format.progress_window, nullptr);
}

TEST_F(FormatWindowOpening, AFailedFormatShowsTheToolsMessageKeepsTheChoicesAndRebuildsTheList) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("parted");
  LoopDevice loop(40, "ext4", "KEEP");  // room for FAT32 behind a new table
  // Lists the package as installed, so the pipeline finds the FAT tools present and goes on to
  // erase without an installation step.
  write_file(xbps_state_file(), "dosfstools\n");
  StandIns tools;
  tools.add("shred");  // recorded only: the real overwrite is tested elsewhere
  // These are recorded and then really run. A true partition table is needed, because the
  // filesystem is to be made on the first partition and that device node has to exist.
  for (const char* tool : {"parted", "udevadm", "wipefs"}) tools.pass_through(tool);
  // Mimics a refusal by the tool: two lines on standard error and status 1. The expression for the
  // last argument puts the device that mkfs was really given into the message, so the checks below
  // can compare it.
  tools.script("mkfs.fat", "echo 'mkfs.fat 4.2 (2021-01-31)' >&2\n"
                           "echo \"mkfs.fat: unable to open ${@: -1}: Device or resource busy\" >&2\nexit 1");
  open_format_window_and_wait(window(), loop.path());
  FormatWindow& format = *window().disks().format_window();
  require_own_device(format.device);
  format.label_entry.set_text("Urlaub");
  format.choose_filesystem("vfat");
  format.secure_erase_check->set_active(true);
  format.gpt_check->set_active(true);
  RebuildWatch watch(window(), format);

  confirm_format(format);
  const Alert failure = the_alert("Formatieren fehlgeschlagen");
  EXPECT_EQ(failure.window->get_transient_for(), &format);
  // The text opens with the device the user chose, the failed step, the program and its status,
  // then gives the tool's own lines after a blank one. Those lines name partition 1, because with
  // a new table the filesystem goes there and not on the whole disk.
  EXPECT_EQ(failure.detail, loop.path() + ": Erstellen des Dateisystems fehlgeschlagen (mkfs.fat, Status 1).\n\n"
                                          "mkfs.fat 4.2 (2021-01-31)\nmkfs.fat: unable to open " +
                                loop.partition(1) + ": Device or resource busy");
  // The order matters: the overwrite comes before the new table, as shred would otherwise destroy
  // it, and the old signatures are wiped from the partition just before mkfs.
  EXPECT_EQ(tools.sequence(), (std::vector<std::string>{"shred", "parted", "parted", "udevadm", "wipefs", "mkfs.fat"}));
  EXPECT_TRUE(watch.rebuilt) << "the device may have changed: the list is rebuilt";
  expect_choices_kept(format, "Urlaub", "vfat");

  // Under Details, every program that ran, up to the one that refused, with its status and words.
  auto* result = dynamic_cast<ResultWindow*>(failure.window);
  ASSERT_NE(result, nullptr) << "the result window of every job";
  EXPECT_EQ(programs_run(result->log()),
            (std::vector<std::string>{"xbps-query", "shred", "parted", "parted", "udevadm", "wipefs", "mkfs.fat"}));
  // The last step in the log is the one that failed, so nothing was started after it.
  const Step& mkfs = result->log().steps().back();
  EXPECT_EQ(mkfs.command.back(), loop.partition(1));
  EXPECT_EQ(mkfs.status, 1);
  EXPECT_FALSE(mkfs.ok);
  EXPECT_EQ(mkfs.output, (std::vector<std::string>{"mkfs.fat 4.2 (2021-01-31)", "mkfs.fat: unable to open " +
                                                                                    loop.partition(1) +
                                                                                    ": Device or resource busy"}));
  expect_details_report_every_command(*result);
  EXPECT_TRUE(format.get_visible()) << "the choices stay for another try";
}

class AFailedInstallation : public GuiTest, public testing::WithParamInterface<int> {};

// The parameter is the exit status of xbps-install. Every option that erases is switched on, and
// still the device must keep its filesystem, since the tools are installed before anything is
// written.
TEST_P(AFailedInstallation, SaysWhichPackageAndWhyAndErasesNothing) {
  KELVARI_REQUIRE_ROOT();
  const int status = GetParam();
  LoopDevice loop(40, "ext4", "KEEP");
  fail_xbps_install("dosfstools", status, "ERROR: what XBPS says about it");
  StandIns tools;
  // Query and installation are passed through so that the prepared failure is reached, while
  // everything that could write to the device is only recorded.
  tools.pass_through("xbps-query");
  tools.pass_through("xbps-install");
  for (const char* tool : {"shred", "parted", "udevadm", "wipefs", "mkfs.fat"}) tools.add(tool);
  open_format_window_and_wait(window(), loop.path());
  FormatWindow& format = *window().disks().format_window();
  require_own_device(format.device);
  format.label_entry.set_text("Urlaub");
  format.choose_filesystem("vfat");
  format.secure_erase_check->set_active(true);
  format.gpt_check->set_active(true);
  RebuildWatch watch(window(), format);

  confirm_format(format);
  const Alert failure = the_alert("Formatieren fehlgeschlagen");
  // Three separate parts have to appear: which step failed and that nothing was erased, which
  // package with its status and meaning, and the words of XBPS itself.
  for (const std::string& part :
       {loop.path() + ": Installieren der Werkzeuge fehlgeschlagen. Es wurde nichts gelöscht.",
        std::string("Das Paket dosfstools konnte nicht installiert werden (Status ") + std::to_string(status) + ": " +
            install_status_meaning(status) + ").",
        std::string("ERROR: what XBPS says about it")})
    EXPECT_TRUE(contains(failure.detail, part)) << failure.detail;
  // The advice depends on the status. For 2 the package was not found in the repositories; for 16,
  // the other value tested, the text must name the command that updates XBPS first.
  EXPECT_TRUE(contains(failure.detail, status == 2 ? "nicht in den Paketquellen gefunden" : "xbps-install -u xbps"))
      << failure.detail;
  EXPECT_EQ(tools.sequence(), (std::vector<std::string>{"xbps-query", "xbps-install"}));
  EXPECT_EQ(probe_filesystem(loop.path()).label, "KEEP");
  // The list is rebuilt after a failed installation too, although nothing was erased, so callers
  // can count on a fresh list after every confirmed format that fails.
  EXPECT_TRUE(watch.rebuilt);
  expect_choices_kept(format, "Urlaub", "vfat");
}

INSTANTIATE_TEST_SUITE_P(Format, AFailedInstallation, testing::Values(2, 16),
                         [](const auto& info) { return "Status" + std::to_string(info.param); });

TEST_F(FormatWindowOpening, AWaitForThePackageDatabaseIsShownAndCanBeCancelledWithNothingErased) {
  KELVARI_REQUIRE_ROOT();
  LoopDevice loop(40, "ext4", "KEEP");
  // An empty state file makes the query report the package as missing, which sends the format into
  // the installation, where the lock then makes it wait.
  write_file(xbps_state_file(), "");  // dosfstools is not installed
  write_file(xbps_state_file() + ".lock", "");  // and another XBPS holds the package database
  StandIns tools;
  tools.pass_through("xbps-query");
  tools.pass_through("xbps-install");
  for (const char* tool : {"shred", "parted", "udevadm", "wipefs", "mkfs.fat"}) tools.add(tool);
  open_format_window_and_wait(window(), loop.path());
  FormatWindow& format = *window().disks().format_window();
  require_own_device(format.device);
  format.choose_filesystem("vfat");
  confirm_format(format);
  ASSERT_TRUE(run_until([&] { return format.progress_window != nullptr; }, 10000));
  // This reference is good only while the format runs, since the window is released when it ends.
  // It is not used again after the click on the cancel button.
  FormatProgressWindow& progress = *format.progress_window;
  ASSERT_TRUE(run_until([&] { return progress.step_label->get_text() == "Warte auf die Paketdatenbank…"; }, 20000))
      << progress.step_label->get_text();
  ASSERT_TRUE(progress.cancel_button->get_visible());
  click(*progress.cancel_button);
  const Alert failure = the_alert("Formatieren fehlgeschlagen");
  EXPECT_TRUE(contains(failure.detail, "Es wurde nichts gelöscht.")) << failure.detail;
  // The installation was started and met the lock, and none of the erasing tools followed.
  // Cancelling during the wait must end the whole format, not just skip the package.
  EXPECT_EQ(tools.sequence(), (std::vector<std::string>{"xbps-query", "xbps-install"}));
  EXPECT_EQ(probe_filesystem(loop.path()).label, "KEEP");
  std::remove((xbps_state_file() + ".lock").c_str());
}

// What the progress window showed, read at every turn of the main loop.
struct ProgressSeen {
  // Each list gets an entry only when the value differs from the last one, so it holds the course
  // of changes and not one copy for each turn of the loop.
  std::vector<std::string> steps;
  std::vector<double> fractions;
  bool shown_modal_over_the_format_window = false;
  // Kept to recognise a progress window that is already connected, so that its signals are not
  // connected again on every turn.
  FormatProgressWindow* watched = nullptr;
  // Meant to be called on each turn while a format runs. It does nothing when there is no progress
  // window, which is the case before the format starts and after it ends.
  void look(FormatWindow& format) {
    FormatProgressWindow* progress = format.progress_window.get();
    if (!progress) return;
    // Once true it stays true. The window need be seen visible, modal and over the format window
    // in only one turn, and later turns while it is closing do not undo that.
    shown_modal_over_the_format_window =
        shown_modal_over_the_format_window ||
        (progress->get_visible() && progress->get_modal() && progress->get_transient_for() == &format);
    if (progress != watched) {
      // Two reports that arrive within one turn of the main loop are both shown in that turn;
      // a look per turn would see only the second.
      watched = progress;
      // The handlers hold addresses of this object and of the progress window, so this object must
      // not be moved or go away while that window can still change.
      progress->step_label->property_label().signal_changed().connect([this, progress] { record(*progress); });
      progress->progress_bar->property_fraction().signal_changed().connect([this, progress] { record(*progress); });
      progress->progress_bar->property_text().signal_changed().connect([this, progress] { record(*progress); });
    }
    // Takes the values already shown when the window is first found, as the signals only report
    // changes from then on.
    record(*progress);
  }
  void record(FormatProgressWindow& progress) {
    const std::string step = progress.step_label->get_text();
    if (steps.empty() || steps.back() != step) steps.push_back(step);
    if (fractions.empty() || fractions.back() != progress.progress_bar->get_fraction())
      fractions.push_back(progress.progress_bar->get_fraction());
    // Empty bar texts are skipped. The others are stored with the step shown at that moment, so a
    // percentage can later be assigned to the step it belonged to.
    const std::string bar = progress.progress_bar->get_text();
    if (!bar.empty() && (bar_texts.empty() || bar_texts.back().second != bar)) bar_texts.emplace_back(step, bar);
  }
  std::vector<std::pair<std::string, std::string>> bar_texts;  // the step shown, the bar's text
};

TEST_F(FormatWindowOpening, KeepsTheWindowsDrawingThroughARealShredOf256MiB) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("shred");
  KELVARI_REQUIRE_FILESYSTEM_TOOLS(*find_filesystem("ext4"));
  // The old filesystem has another type and label, so finding GROSS at the end shows that the
  // format really came after the overwrite.
  LoopDevice loop(256, "vfat", "OLD");
  open_format_window_and_wait(window(), loop.path());
  FormatWindow& format = *window().disks().format_window();
  require_own_device(format.device);
  format.label_entry.set_text("GROSS");
  format.secure_erase_check->set_active(true);
  confirm_format(format);
  // From the confirmed answer on: opening and answering the alert is the toolkit's work.
  LoopWatch watch;
  ProgressSeen seen;
  // The condition also collects what the progress window shows, since it is evaluated as the loop
  // turns. The wait ends when the window hides, which happens only if the format succeeds.
  ASSERT_TRUE(watch.run_until([&] {
    seen.look(format);
    return !format.get_visible();
  }));
  EXPECT_LT(watch.longest(), window_gap_limit) << "the main loop stood still";
  std::cout << "format window with shred of 256 MiB: longest main-loop gap " << watch.longest().count() << " ms over "
            << watch.turns() << " turns\n";
  EXPECT_TRUE(seen.shown_modal_over_the_format_window);
  // The overwrite step need only have been seen, wherever it came in the list, whereas the
  // filesystem step must be the last one shown.
  EXPECT_NE(std::find(seen.steps.begin(), seen.steps.end(), "Überschreibe mit Zufallsdaten…"), seen.steps.end());
  EXPECT_EQ(seen.steps.back(), "Erstelle Dateisystem (ext4)…");
  EXPECT_EQ(probe_filesystem(loop.path()).label, "GROSS");
}

TEST_F(FormatWindowOpening, TheProgressWindowShowsShredsPercentageRising) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_FILESYSTEM_TOOLS(*find_filesystem("ext4"));
  LoopDevice loop(32);
  StandIns tools;
  const std::string gate = scratch_dir() + "/shred-gate";
  stand_in_slow_shred(tools, gate);
  open_format_window_and_wait(window(), loop.path());
  FormatWindow& format = *window().disks().format_window();
  require_own_device(format.device);
  format.secure_erase_check->set_active(true);
  confirm_format(format);
  // From the confirmed answer on: opening and answering the alert is the toolkit's work.
  LoopWatch watch;
  ProgressSeen seen;
  ASSERT_TRUE(watch.run_until([&] {
    seen.look(format);
    // The percentages start once the progress window is watched: answering the confirmation
    // can take longer than the whole stand-in on a loaded machine.
    if (seen.watched && !file_exists(gate)) write_file(gate, "");
    return !format.get_visible();
  }));
  std::vector<std::string> percentages;
  std::vector<int> numbers;
  // Only texts shown during the overwrite are counted, so that a bar text from another step cannot
  // mix with shred's percentages.
  for (const auto& [step, bar] : seen.bar_texts)
    if (step == "Überschreibe mit Zufallsdaten…") {
      percentages.push_back(bar);
      // stoi reads the leading digits and stops at the space, so "20 %" gives 20.
      numbers.push_back(std::stoi(bar));
    }
  // The window shows the newest report at each turn of its loop: every percentage when the loop
  // never stood still as long as the stand-in takes between two (200 ms), else at least some of
  // them, rising, while shred runs.
  ASSERT_GE(percentages.size(), 2u) << "the percentage was not shown while shred ran";
  // Sorted and without equal neighbours together mean strictly rising: 20, 60, 100 passes although
  // two reports were missed, while 20, 60, 40 does not.
  EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()) &&
              std::adjacent_find(numbers.begin(), numbers.end()) == numbers.end());
  // Rebuilding the text from its number checks the exact form. "20 %" comes back unchanged, but
  // "20%" or "20.0 %" would differ.
  for (const auto& text : percentages) EXPECT_EQ(text, std::to_string(std::stoi(text)) + " %");
  if (watch.longest() < std::chrono::milliseconds(200)) {
    EXPECT_EQ(percentages, (std::vector<std::string>{"20 %", "40 %", "60 %", "80 %", "100 %"}));
    // The last fraction recorded is that of the full bar, so the step that makes the filesystem
    // must not set it back to the start.
    EXPECT_EQ(seen.fractions.back(), 1.0);
  }
  EXPECT_TRUE(std::is_sorted(seen.fractions.begin(), seen.fractions.end())) << "the bar only fills";
  EXPECT_LT(watch.longest(), window_gap_limit);
}

// The progress window is driven directly, with no format behind it, so each value can be checked
// the moment it is reported.
TEST_F(FormatWindowOpening, TheBarShowsShredsPercentageAsItSaidIt) {
  FormatProgressWindow progress(window(), "/dev/sdz", *find_filesystem("vfat"));
  // 29, 57 and 58 are values that suffer when they are turned into a fraction and back: 0.29 times
  // 100 is slightly less than 29 in binary floating point and would be cut to 28. The text must
  // come from the reported number itself. 0 and 100 are the ends of the range.
  for (const int percent : {0, 29, 57, 58, 99, 100}) {
    progress.show_progress({FormatStep::secure_erase, percent});
    EXPECT_EQ(progress.progress_bar->get_text(), std::to_string(percent) + " %");
    EXPECT_EQ(progress.step_label->get_text(), "Überschreibe mit Zufallsdaten…") << "the percentage once, in the bar";
  }
}

TEST_F(FormatWindowOpening, AnotherWindowReplacesAndDestroysTheOneHeldBefore) {
  open_format_window_and_wait(window(), "/dev/sdy");
  FormatWindow* first = window().disks().format_window();
  bool first_destroyed = false;
  // The first window outlives this setup but not the test, so the handler can write to a local
  // variable. It is the only way used here to learn of the destruction, as the pointer itself
  // would not show it.
  first->signal_destroy().connect([&] { first_destroyed = true; });
  // Every choice is moved away from its default, so anything carried over into the second window
  // would be noticed below.
  first->label_entry.set_text("ALT");
  first->choose_filesystem("btrfs");
  first->secure_erase_check->set_active(true);
  first->gpt_check->set_active(true);
  click(button(*first, "Abbrechen"));
  ASSERT_TRUE(run_until([&] { return !first->get_visible(); }));
  EXPECT_FALSE(first_destroyed) << "hidden, not destroyed";

  // From here on the pointer to the first window must not be followed. Only the flag set by its
  // destroy handler is read.
  open_format_window_and_wait(window(), "/dev/sdz");
  run_until_idle();
  EXPECT_TRUE(first_destroyed);
  FormatWindow& second = *window().disks().format_window();
  EXPECT_TRUE(second.get_visible());
  EXPECT_EQ(second.get_title(), "Formatieren: /dev/sdz");
  EXPECT_EQ(second.label_entry.get_text(), "");
  EXPECT_EQ(second.chosen_filesystem(), "ext4");
  EXPECT_FALSE(second.secure_erase_check->get_active());
  EXPECT_FALSE(second.gpt_check->get_active());
  int format_windows = 0;
  // The list of top-level windows includes hidden ones, so a first window that was merely hidden
  // would be counted as well. Each comparison adds 1 for a format window and 0 for any other.
  for (auto* w : Gtk::Window::list_toplevels()) format_windows += dynamic_cast<FormatWindow*>(w) != nullptr;
  EXPECT_EQ(format_windows, 1);
}

}  // namespace
}  // namespace kelvari::test
