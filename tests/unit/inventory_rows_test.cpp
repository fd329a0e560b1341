// The texts of a drive row: the drive line's markup (checked by parsing it as the label does),
// the tooltip and the default mount target.
#include <gtest/gtest.h>
#include <pango/pango.h>

#include "core/texts.hpp"
#include "pages/row_texts.hpp"
#include "support/environment.hpp"
#include "support/hostile_words.hpp"
#include "support/language.hpp"

namespace kelvari::test {
namespace {

// The text a label shows for this markup; fails the test when the markup does not parse.
std::string shown(const std::string& markup) {
  // Pango allocates the text on success and an error object on failure. Both start as null, and
  // each path frees only what it was given.
  char* text = nullptr;
  GError* error = nullptr;
  if (!pango_parse_markup(markup.c_str(), -1, 0, nullptr, &text, nullptr, &error)) {
    // ADD_FAILURE records the failure but does not leave the function. Recording it here matters
    // because the empty text returned below would compare equal to an empty expectation.
    ADD_FAILURE() << "markup does not parse: " << markup << ": " << (error ? error->message : "");
    if (error) g_error_free(error);
    return {};
  }
  // The string takes its own copy, so Pango's buffer can be freed before the return.
  std::string result = text;
  g_free(text);
  return result;
}

// An SD card has no style class, so its expected value is the empty string. An empty label drops
// the parentheses together with their blank.
TEST(DriveLine, EachKindHasItsStyleClassAndTheLabelAndTypeFollowThePath) {
  const std::vector<std::pair<DriveKind, std::string>> kinds = {{DriveKind::usb, "accent"},
                                                                {DriveKind::ssd, "success"},
                                                                {DriveKind::nvme, "success"},
                                                                {DriveKind::hdd, "warning"},
                                                                {DriveKind::sd, ""}};
  for (const auto& [kind, style] : kinds) {
    EXPECT_EQ(kind_style_class(kind), style) << kind_tag(kind);
    EXPECT_EQ(shown(kind_markup(kind_tag(kind))), kind_tag(kind));
  }
  EXPECT_EQ(shown(drive_line_markup("/dev/sdb1", "STICK", "vfat")), "/dev/sdb1 (STICK) [vfat]");
  EXPECT_EQ(shown(drive_line_markup("/dev/sdb1", "", "vfat")), "/dev/sdb1 [vfat]");
  // A missing filesystem type is passed as nullopt and shown as a translated word, so this part
  // has to fix the language first.
  ScopedLanguage language(false);
  EXPECT_EQ(shown(drive_line_markup("/dev/sdb1", "", std::nullopt)), "/dev/sdb1 [Unformatiert]");
  language.choose_english(true);
  EXPECT_EQ(shown(drive_line_markup("/dev/sdb1", "", std::nullopt)), "/dev/sdb1 [Unformatted]");
  language.choose_english(false);
}

// A "<" or "&" left unescaped would either break the parse or vanish from the visible text, so
// comparing what is shown catches both.
TEST(DriveLine, InsertedTextsShowLiterally) {
  for (const auto& text : hostile_words(scratch_dir() + "/pwned")) {
    // The label's parentheses go away for an empty word, but an empty type is still a type: the
    // line then ends in "[]", not in the word for unformatted.
    const std::string label = text.empty() ? "" : " (" + text + ")";
    EXPECT_EQ(shown(drive_line_markup("/dev/" + text, text, text)), "/dev/" + text + label + " [" + text + "]") << text;
    EXPECT_EQ(shown(kind_markup(text)), text);
  }
}

// The byte 0x9a cannot start a UTF-8 character and comes out as one U+FFFD. The literal is split
// after it because B and E are hex digits and would otherwise be read as part of the escape.
TEST(DriveLine, LabelThatIsNotUtf8StillGivesALine) {
  // "ÜBER" in the DOS code page 850, as a FAT label may carry it.
  EXPECT_EQ(shown(drive_line_markup("/dev/sdb1", "\x9a" "BER", "vfat")), "/dev/sdb1 (\uFFFD" "BER) [vfat]");
  // 0xff and 0xfe never occur in UTF-8, so the tooltip only validates if both the type and the
  // UUID were repaired.
  EXPECT_TRUE(g_utf8_validate(drive_tooltip("\xff", "\xfe", Health::not_available).c_str(), -1, nullptr));
}

TEST(DriveTooltip, ThreeLinesInTheLanguageOfTheMoment) {
  ScopedLanguage language(false);
  EXPECT_EQ(drive_tooltip("ext4", "3f1c-22", Health::healthy), "Typ: ext4\nUUID: 3f1c-22\nStatus: ✓ Gesund");
  EXPECT_EQ(drive_tooltip(std::nullopt, "", Health::not_available), "Typ: Unformatiert\nUUID: Keine\nStatus: N/A");
  // No health value at all shows an ellipsis, which differs from Health::not_available and its
  // "N/A".
  EXPECT_EQ(drive_tooltip("ext4", "", std::nullopt), "Typ: ext4\nUUID: Keine\nStatus: …");
  language.choose_english(true);
  EXPECT_EQ(drive_tooltip("ext4", "3f1c-22", Health::healthy), "Type: ext4\nUUID: 3f1c-22\nStatus: ✓ Healthy");
  EXPECT_EQ(drive_tooltip(std::nullopt, "", Health::not_available), "Type: Unformatted\nUUID: None\nStatus: N/A");
  language.choose_english(false);
}

// The cut is by length, not at a dash: the nine characters of "0A1B-2C3D" lose their last one,
// while a long UUID happens to end at its first group. A shorter UUID is taken whole, and an empty
// one gives "unknown" so that the target is never /mnt/ itself.
TEST(DefaultTarget, MntAndTheFirstEightCharactersOfTheUuid) {
  EXPECT_EQ(default_target("0A1B-2C3D"), "/mnt/0A1B-2C3");  // a FAT serial has nine
  EXPECT_EQ(default_target("3f1c2a9e-77b0-4d5e-9a61-0c4b8e2d1f00"), "/mnt/3f1c2a9e");
  EXPECT_EQ(default_target("66E1-7B"), "/mnt/66E1-7B");
  EXPECT_EQ(default_target(""), "/mnt/unknown");
}

}  // namespace
}  // namespace kelvari::test
