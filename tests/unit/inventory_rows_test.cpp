// The texts of a drive row: the drive line's markup (checked by parsing it as the label does),
// the tooltip and the default mount target.
#include <gtest/gtest.h>
#include <pango/pango.h>

#include "core/texts.hpp"
#include "inventory/records.hpp"
#include "support/environment.hpp"
#include "support/hostile_words.hpp"

namespace kelvari::test {
namespace {

// The text a label shows for this markup; fails the test when the markup does not parse.
std::string shown(const std::string& markup) {
  char* text = nullptr;
  GError* error = nullptr;
  if (!pango_parse_markup(markup.c_str(), -1, 0, nullptr, &text, nullptr, &error)) {
    ADD_FAILURE() << "markup does not parse: " << markup << ": " << (error ? error->message : "");
    if (error) g_error_free(error);
    return {};
  }
  std::string result = text;
  g_free(text);
  return result;
}

TEST(DriveLine, EachKindHasItsColourAndTheLabelAndTypeFollowThePath) {
  struct Case {
    std::string tag, label, markup;
  };
  const std::vector<Case> cases = {
      {"[USB]", "STICK", "<span foreground='#3498db'><b>[USB]</b></span> /dev/sdb1 (STICK) [vfat]"},
      {"[USB]", "", "<span foreground='#3498db'><b>[USB]</b></span> /dev/sdb1 [vfat]"},
      {"[SSD]", "", "<span foreground='#1abc9c'><b>[SSD]</b></span> /dev/sdb1 [vfat]"},
      {"[NVMe]", "", "<span foreground='#1abc9c'><b>[NVMe]</b></span> /dev/sdb1 [vfat]"},
      {"[HDD]", "", "<span foreground='#e74c3c'><b>[HDD]</b></span> /dev/sdb1 [vfat]"},
      {"[SD]", "", "<b>[SD]</b> /dev/sdb1 [vfat]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(drive_line_markup(c.tag, "/dev/sdb1", c.label, "vfat"), c.markup) << c.tag;
    EXPECT_EQ(shown(c.markup), c.tag + " /dev/sdb1" + (c.label.empty() ? "" : " (" + c.label + ")") + " [vfat]");
  }
}

TEST(DriveLine, InsertedTextsShowLiterally) {
  for (const auto& text : hostile_words(scratch_dir() + "/pwned")) {
    const std::string markup = drive_line_markup("[USB]", "/dev/" + text, text, text);
    const std::string label = text.empty() ? "" : " (" + text + ")";
    EXPECT_EQ(shown(markup), "[USB] /dev/" + text + label + " [" + text + "]") << text;
  }
}

TEST(DriveLine, LabelThatIsNotUtf8StillGivesALine) {
  // "ÜBER" in the DOS code page 850, as a FAT label may carry it.
  const std::string markup = drive_line_markup("[USB]", "/dev/sdb1", "\x9a" "BER", "vfat");
  EXPECT_EQ(shown(markup), "[USB] /dev/sdb1 (\uFFFD" "BER) [vfat]");
  EXPECT_TRUE(g_utf8_validate(drive_tooltip("\xff", "\xfe", "N/A").c_str(), -1, nullptr));
}

TEST(DriveTooltip, ThreeLinesInTheLanguageOfTheMoment) {
  is_english = false;
  EXPECT_EQ(drive_tooltip("ext4", "3f1c-22", "✓ Gesund"), "Typ: ext4\nUUID: 3f1c-22\nStatus: ✓ Gesund");
  EXPECT_EQ(drive_tooltip("Unformatiert", "", "N/A"), "Typ: Unformatiert\nUUID: Keine\nStatus: N/A");
  is_english = true;
  EXPECT_EQ(drive_tooltip("ext4", "3f1c-22", "✓ Healthy"), "Type: ext4\nUUID: 3f1c-22\nStatus: ✓ Healthy");
  EXPECT_EQ(drive_tooltip("Unformatted", "", "N/A"), "Type: Unformatted\nUUID: None\nStatus: N/A");
  is_english = false;
}

TEST(DefaultTarget, MntAndTheFirstEightCharactersOfTheUuid) {
  EXPECT_EQ(default_target("0A1B-2C3D"), "/mnt/0A1B-2C3");  // a FAT serial has nine
  EXPECT_EQ(default_target("3f1c2a9e-77b0-4d5e-9a61-0c4b8e2d1f00"), "/mnt/3f1c2a9e");
  EXPECT_EQ(default_target("66E1-7B"), "/mnt/66E1-7B");
  EXPECT_EQ(default_target(""), "/mnt/unknown");
}

}  // namespace
}  // namespace kelvari::test
