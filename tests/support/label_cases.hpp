// Labels a user may type, for each filesystem: at its limit, one over, hostile characters and
// German words with umlauts. Each case says what the program will write, or why it refuses the
// label. The unit tests check the label rule against it; the system tests make each accepted
// label with the real mkfs and read it back, and show each refused one running nothing.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "format/labels.hpp"

namespace kelvari::test {

struct LabelCase {
  std::string name;
  std::string type;
  std::string typed;
  std::optional<std::string> written;  // nothing: refused
  LabelCheck::Problem problem = LabelCheck::Problem::none;
};

inline void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.name; }

// One of every character sort the shell treats specially, 60 characters: an NTFS label holds
// 63 units that libblkid reads back intact.
inline const std::string hostile_label = "it's \"q\"; $(touch pwned-1) `touch pwned-2` a\\b ;touch pwned-3";

inline std::string repeated(const std::string& text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

inline const std::vector<LabelCase>& label_cases() {
  using P = LabelCheck::Problem;
  static const std::vector<LabelCase> cases = {
      {"Ext4AtTheLimit", "ext4", "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},
      {"Ext4OneOver", "ext4", "ABCDEFGHIJKLMNOPQ", std::nullopt, P::too_long},
      {"Ext4UmlautsAtTheLimitInBytes", "ext4", "ÄÖÜäöüßÄ", "ÄÖÜäöüßÄ"},
      {"Ext4UmlautsOneByteOver", "ext4", "ÄÖÜäöüßÄa", std::nullopt, P::too_long},
      {"Ext4Hostile", "ext4", "a'b\"c;$(d)`e`\\ f", "a'b\"c;$(d)`e`\\ f"},
      {"Ext4German", "ext4", "Fotos März", "Fotos März"},
      {"Ext4ControlCharacter", "ext4", "line\nfeed", std::nullopt, P::character},
      {"Ext4TrailingSpacesDropped", "ext4", "Daten  ", "Daten"},

      {"FatAtTheLimit", "vfat", "ELEVENBYTES", "ELEVENBYTES"},
      {"FatOneOverIsCut", "vfat", "TWELVEBYTESX", "TWELVEBYTES"},
      {"FatGermanSpelledOut", "vfat", "FOTOS MÄRZ", "FOTOS MAERZ"},
      {"FatGermanLowerCase", "vfat", "Größe", "Groesse"},
      {"FatSpelledOutThenCut", "vfat", "Übergrößen", "Uebergroess"},
      {"FatCutBetweenSpelledLetters", "vfat", "Sicherung-Ü", "Sicherung-U"},
      {"FatCutBeforeASpace", "vfat", "BACKUP 202 XYZ", "BACKUP 202"},
      {"FatEuroSpelledOut", "vfat", "100€", "100EUR"},
      {"FatShellCharacters", "vfat", "$(x) `y` &!", "$(x) `y` &!"},
      {"FatApostrophe", "vfat", "it's mine", "it's mine"},
      {"FatDoubleQuote", "vfat", "say \"hi\"", std::nullopt, P::character},
      {"FatStar", "vfat", "a*b", std::nullopt, P::character},
      {"FatBackslash", "vfat", "C:\\", std::nullopt, P::character},
      {"FatPlus", "vfat", "1+1", std::nullopt, P::character},
      {"FatGermanQuotes", "vfat", "„Fotos“", std::nullopt, P::character},
      {"FatEmoji", "vfat", "Urlaub😀", std::nullopt, P::character},
      {"FatControlCharacter", "vfat", "TAB\tTAB", std::nullopt, P::character},
      {"FatLeadingSpace", "vfat", " DATEN", std::nullopt, P::leading_space},
      {"FatNoName", "vfat", "NO NAME", std::nullopt, P::means_no_label},

      {"ExfatAtTheLimit", "exfat", "ELEVENCHARS", "ELEVENCHARS"},
      {"ExfatOneOver", "exfat", "TWELVECHARSX", std::nullopt, P::too_long},
      {"ExfatUmlautsCountOnce", "exfat", "ÄÖÜäöüßÄÖÜä", "ÄÖÜäöüßÄÖÜä"},
      {"ExfatEmojiCountTwiceAtTheLimit", "exfat", "😀😀😀😀😀a", "😀😀😀😀😀a"},
      {"ExfatEmojiOneOver", "exfat", "😀😀😀😀😀😀", std::nullopt, P::too_long},
      {"ExfatHostile", "exfat", "'\";$(c)`d`\\", "'\";$(c)`d`\\"},
      {"ExfatGerman", "exfat", "Fotos März", "Fotos März"},

      {"NtfsAtTheLimit", "ntfs", repeated("ä", 63), repeated("ä", 63)},
      {"NtfsOneOver", "ntfs", repeated("a", 64), std::nullopt, P::too_long},
      {"NtfsHostile", "ntfs", hostile_label, hostile_label},
      {"NtfsGerman", "ntfs", "Prüfungsergebnisse März", "Prüfungsergebnisse März"},

      {"BtrfsAtTheLimit", "btrfs", repeated("a", 255), repeated("a", 255)},
      {"BtrfsOneOver", "btrfs", repeated("a", 256), std::nullopt, P::too_long},
      {"BtrfsUmlautsAtTheLimitInBytes", "btrfs", repeated("ä", 127) + "a", repeated("ä", 127) + "a"},
      {"BtrfsHostile", "btrfs", hostile_label, hostile_label},
      {"BtrfsGerman", "btrfs", "Fotos März", "Fotos März"},
  };
  return cases;
}

}  // namespace kelvari::test
