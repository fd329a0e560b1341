// The format window under a real display: its widgets and texts, the confirmation and every way
// of declining it, a confirmed format of each type on a loop device of the test's own, a failed
// format that leaves the choices in place, and the replacement of a window held from before.
#include <gtest/gtest.h>

#include "core/texts.hpp"
#include "format/format_window.hpp"
#include "inventory/probes.hpp"
#include "support/environment.hpp"
#include "support/format_checks.hpp"
#include "support/gui.hpp"
#include "support/loop_device.hpp"
#include "support/stand_ins.hpp"

namespace kelvari::test {
namespace {

std::vector<Gtk::Widget*> children(Gtk::Widget& parent) {
  std::vector<Gtk::Widget*> found;
  for (auto* child = parent.get_first_child(); child; child = child->get_next_sibling()) found.push_back(child);
  return found;
}

// The confirmation is a GtkDialog underneath; Escape is bound to its "close" signal.
void press_escape(Gtk::Window& dialog) {
  g_signal_emit_by_name(dialog.gobj(), "close");
  run_until_idle();
}

Alert the_confirmation() {
  if (!run_until([] { return alerts().size() == 1; }))
    throw std::runtime_error("expected one confirmation, found " + std::to_string(alerts().size()));
  return alerts().front();
}

// Watches for the drive list's rebuild: scan_disks removes every row, so a marker row put in
// by the test is destroyed by it. Records whether the format window was still shown then.
struct RebuildWatch {
  bool rebuilt = false;
  bool window_shown_then = false;
  sigc::connection watching;
  RebuildWatch(KelvariWindow& main, FormatWindow& format) {
    auto* marker = Gtk::make_managed<Gtk::ListBoxRow>();
    watching = marker->signal_destroy().connect([this, &format] {
      rebuilt = true;
      window_shown_then = format.get_visible();
    });
    main.drive_list.append(*marker);
  }
  // The marker may outlive the test body (it goes with the main window).
  ~RebuildWatch() { watching.disconnect(); }
};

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
  FormatWindow format(window(), device, [] {});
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
  ASSERT_EQ(items.size(), 10u);
  auto* warning = dynamic_cast<Gtk::Label*>(items[0]);
  auto* status = dynamic_cast<Gtk::Label*>(items[1]);
  ASSERT_TRUE(warning && status);
  EXPECT_EQ(warning->get_label(), "<span foreground='red'><b>" + german.warning + "</b></span>");
  EXPECT_TRUE(warning->get_use_markup());
  EXPECT_EQ(status->get_text(), german.status_prefix + get_smart_status(device));
  EXPECT_FALSE(status->get_use_markup());
  EXPECT_EQ(status->get_xalign(), 0.0f);
  EXPECT_NE(dynamic_cast<Gtk::Separator*>(items[2]), nullptr);
  EXPECT_EQ(items[4], &format.label_entry);
  EXPECT_EQ(items[6], &format.fs_combo);
  EXPECT_EQ(items[7], format.secure_erase_check);
  EXPECT_EQ(items[8], format.gpt_check);
  auto* buttons = dynamic_cast<Gtk::Box*>(items[9]);
  ASSERT_NE(buttons, nullptr);
  EXPECT_EQ(buttons->get_orientation(), Gtk::Orientation::HORIZONTAL);
  EXPECT_EQ(buttons->get_spacing(), 10);
  const auto row = children(*buttons);
  ASSERT_EQ(row.size(), 2u);
  auto* cancel = dynamic_cast<Gtk::Button*>(row[0]);
  auto* go = dynamic_cast<Gtk::Button*>(row[1]);
  ASSERT_TRUE(cancel && go);
  EXPECT_EQ(cancel->get_label(), german.cancel);
  EXPECT_EQ(go->get_label(), german.format);
  EXPECT_TRUE(go->has_css_class("destructive-action"));
  EXPECT_FALSE(cancel->has_css_class("destructive-action"));

  EXPECT_EQ(format.label_entry.get_text(), "");
  EXPECT_EQ(format.fs_combo.get_active_id(), "ext4");
  EXPECT_FALSE(format.fs_combo.get_has_entry());
  EXPECT_FALSE(format.secure_erase_check->get_active());
  EXPECT_FALSE(format.gpt_check->get_active());

  const std::vector<std::pair<std::string, std::string>> choices = {
      {"ext4", "ext4 (Linux)"}, {"vfat", "vfat / FAT32"}, {"exfat", "exFAT"},
      {"ntfs", "NTFS (Windows)"}, {"btrfs", "Btrfs (Linux)"}};
  for (int i = 0; i < 6; ++i) {
    format.fs_combo.set_active(i);
    if (i == 5) {
      EXPECT_EQ(format.fs_combo.get_active_row_number(), -1) << "exactly five choices";
      break;
    }
    EXPECT_EQ(format.fs_combo.get_active_id(), choices[static_cast<std::size_t>(i)].first);
    EXPECT_EQ(format.fs_combo.get_active_text(), choices[static_cast<std::size_t>(i)].second);
  }
}

class FormatWindowLanguage : public GuiTest, public testing::WithParamInterface<bool> {};

TEST_P(FormatWindowLanguage, KeepsTheTextsOfTheLanguageInForceWhenItOpened) {
  const bool in_english = GetParam();
  const WindowTexts& texts = in_english ? english : german;
  activate_action(window(), in_english ? "lang_en" : "lang_de");
  const std::string device = "/dev/nvme0n1p3";
  window().open_format_window(device);
  FormatWindow& format = *window().format_window;
  run_until_idle();

  auto check_window = [&] {
    EXPECT_EQ(format.get_title(), texts.title_prefix + device);
    EXPECT_EQ(find_labels(format, texts.warning).size(), 1u);
    EXPECT_EQ(find_labels(format, texts.status_prefix + get_smart_status(device)).size(), 1u);
    EXPECT_EQ(find_labels(format, texts.name).size(), 1u);
    EXPECT_EQ(find_labels(format, texts.filesystem).size(), 1u);
    EXPECT_EQ(format.label_entry.get_placeholder_text(), texts.placeholder);
    EXPECT_EQ(format.secure_erase_check->get_label(), texts.secure);
    EXPECT_EQ(format.secure_erase_check->get_tooltip_text(), texts.secure_tip);
    EXPECT_EQ(format.gpt_check->get_label(), texts.gpt);
    EXPECT_EQ(find_buttons(format, texts.cancel).size(), 1u);
    EXPECT_EQ(find_buttons(format, texts.format).size(), 1u);
  };
  check_window();

  click(button(format, texts.format));
  const Alert confirmation = the_confirmation();
  EXPECT_EQ(confirmation.heading, texts.heading);
  EXPECT_EQ(confirmation.detail, texts.detail_before + device + texts.detail_after);
  EXPECT_EQ(confirmation.window->get_transient_for(), &format);
  EXPECT_EQ(find_buttons(*confirmation.window, texts.cancel).size(), 1u);
  EXPECT_EQ(find_buttons(*confirmation.window, texts.yes).size(), 1u);
  answer_alert(confirmation, texts.cancel);

  // The main window's switch leaves the open window as it was.
  activate_action(window(), in_english ? "lang_de" : "lang_en");
  check_window();
}

INSTANTIATE_TEST_SUITE_P(Texts, FormatWindowLanguage, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "English" : "German"; });

// Stand-ins for every tool the pipeline could start, so that a format that should not happen
// shows up as calls instead of touching anything.
void stand_in_every_format_tool(StandIns& tools) {
  for (const char* tool : {"xbps-query", "xbps-install", "shred", "parted", "udevadm", "wipefs", "mkfs.ext4",
                           "mkfs.fat", "mkfs.exfat", "mkfs.ntfs", "mkfs.btrfs"})
    tools.add(tool);
}

TEST_F(FormatWindowOpening, CancelHidesTheWindowAndFormatsNothing) {
  KELVARI_REQUIRE_ROOT();
  LoopDevice loop(32, "ext4", "KEEP");
  StandIns tools;
  stand_in_every_format_tool(tools);
  window().open_format_window(loop.path());
  FormatWindow& format = *window().format_window;
  RebuildWatch watch(window(), format);
  EXPECT_TRUE(format.get_visible());
  click(button(format, "Abbrechen"));
  EXPECT_FALSE(format.get_visible());
  EXPECT_TRUE(alerts().empty());
  EXPECT_TRUE(tools.calls().empty());
  EXPECT_FALSE(watch.rebuilt);
}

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
  window().open_format_window(loop.path());
  FormatWindow& format = *window().format_window;
  format.label_entry.set_text("NEU");
  RebuildWatch watch(window(), format);

  click(button(format, "Jetzt Formatieren"));
  GetParam().answer(the_confirmation());
  ASSERT_TRUE(run_until([] { return alerts().empty(); })) << "the confirmation is still open";
  run_until_idle();

  EXPECT_TRUE(tools.calls().empty());
  EXPECT_FALSE(watch.rebuilt);
  EXPECT_TRUE(format.get_visible());
  EXPECT_EQ(format.label_entry.get_text(), "NEU");
  EXPECT_EQ(probe_filesystem(loop.path()).label, "KEEP");
}

INSTANTIATE_TEST_SUITE_P(
    Confirmation, DecliningTheConfirmation,
    testing::Values(Declining{"CancelButton", [](const Alert& a) { answer_alert(a, "Abbrechen"); }},
                    Declining{"Enter", [](const Alert& a) { press_enter(*a.window); }},
                    Declining{"Escape", [](const Alert& a) { press_escape(*a.window); }},
                    Declining{"Closing", [](const Alert& a) { close_window(*a.window); }}),
    [](const auto& info) { return info.param.name; });

struct TypeCase {
  std::string type;
  std::uint64_t size_mib;
};

void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.type; }

class ConfirmedFormat : public GuiTest, public testing::WithParamInterface<TypeCase> {};

TEST_P(ConfirmedFormat, MakesTheFilesystemThenRebuildsTheListBeforeTheWindowHides) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("mkfs." + GetParam().type);
  const auto& param = GetParam();
  LoopDevice loop(param.size_mib, param.type == "ext4" ? "vfat" : "ext4", "OLD");
  window().open_format_window(loop.path());
  FormatWindow& format = *window().format_window;
  require_own_device(format.device);
  format.label_entry.set_text("Backup 2024");
  ASSERT_TRUE(format.fs_combo.set_active_id(param.type));
  RebuildWatch watch(window(), format);

  click(button(format, "Jetzt Formatieren"));
  answer_alert(the_confirmation(), "Ja, formatieren");
  ASSERT_TRUE(run_until([&] { return !format.get_visible(); }, 60000));

  EXPECT_TRUE(watch.rebuilt);
  EXPECT_TRUE(watch.window_shown_then) << "scan_disks must run before the window hides";
  EXPECT_TRUE(alerts().empty());
  const auto tags = probe_filesystem(loop.path());
  EXPECT_EQ(tags.status, 0);
  EXPECT_EQ(tags.type, param.type);
  EXPECT_EQ(tags.label, "Backup 2024");
  EXPECT_EQ(check_filesystem(param.type, loop.path()), 0);
}

INSTANTIATE_TEST_SUITE_P(EachType, ConfirmedFormat,
                         testing::Values(TypeCase{"ext4", 32}, TypeCase{"vfat", 64}, TypeCase{"exfat", 32},
                                         TypeCase{"ntfs", 32}, TypeCase{"btrfs", 128}),
                         [](const auto& info) { return info.param.type; });

TEST_F(FormatWindowOpening, AFailedFormatLeavesTheWindowOpenWithTheChoices) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("parted");
  LoopDevice loop(32, "ext4", "KEEP");
  StandIns tools;
  tools.add("shred");  // recorded only: the real overwrite is tested elsewhere
  for (const char* tool : {"parted", "udevadm", "wipefs"}) tools.pass_through(tool);
  tools.add("mkfs.fat", 1);
  window().open_format_window(loop.path());
  FormatWindow& format = *window().format_window;
  require_own_device(format.device);
  format.label_entry.set_text("Urlaub");
  format.fs_combo.set_active_id("vfat");
  format.secure_erase_check->set_active(true);
  format.gpt_check->set_active(true);
  RebuildWatch watch(window(), format);

  click(button(format, "Jetzt Formatieren"));
  answer_alert(the_confirmation(), "Ja, formatieren");
  ASSERT_TRUE(run_until([&] { return !tools.calls("mkfs.fat").empty(); }, 30000));
  run_until_idle();

  EXPECT_EQ(tools.sequence(), (std::vector<std::string>{"shred", "parted", "parted", "udevadm", "wipefs", "mkfs.fat"}));
  EXPECT_FALSE(watch.rebuilt);
  EXPECT_TRUE(format.get_visible());
  EXPECT_TRUE(alerts().empty()) << "a failed format shows nothing";
  EXPECT_EQ(format.label_entry.get_text(), "Urlaub");
  EXPECT_EQ(format.fs_combo.get_active_id(), "vfat");
  EXPECT_TRUE(format.secure_erase_check->get_active());
  EXPECT_TRUE(format.gpt_check->get_active());
}

TEST_F(FormatWindowOpening, AnotherWindowReplacesAndDestroysTheOneHeldBefore) {
  window().open_format_window("/dev/sdy");
  FormatWindow* first = window().format_window.get();
  bool first_destroyed = false;
  first->signal_destroy().connect([&] { first_destroyed = true; });
  first->label_entry.set_text("ALT");
  first->fs_combo.set_active_id("btrfs");
  first->secure_erase_check->set_active(true);
  first->gpt_check->set_active(true);
  click(button(*first, "Abbrechen"));
  ASSERT_TRUE(run_until([&] { return !first->get_visible(); }));
  EXPECT_FALSE(first_destroyed) << "hidden, not destroyed";

  window().open_format_window("/dev/sdz");
  run_until_idle();
  EXPECT_TRUE(first_destroyed);
  FormatWindow& second = *window().format_window;
  EXPECT_TRUE(second.get_visible());
  EXPECT_EQ(second.get_title(), "Formatieren: /dev/sdz");
  EXPECT_EQ(second.label_entry.get_text(), "");
  EXPECT_EQ(second.fs_combo.get_active_id(), "ext4");
  EXPECT_FALSE(second.secure_erase_check->get_active());
  EXPECT_FALSE(second.gpt_check->get_active());
  int format_windows = 0;
  for (auto* w : Gtk::Window::list_toplevels()) format_windows += dynamic_cast<FormatWindow*>(w) != nullptr;
  EXPECT_EQ(format_windows, 1);
}

}  // namespace
}  // namespace kelvari::test
