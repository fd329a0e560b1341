#include "format/labels.hpp"

#include <glib.h>

#include <memory>

namespace kelvari {

namespace {

std::string without_trailing_spaces(std::string text) {
  // libblkid trims blanks from the end of every label it reads.
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// "Ä" as "AE", "ß" as "ss", "é" as "e", "€" as "EUR"; "?" for a character without a usual
// ASCII spelling. GLib's German rules give the spelling a German user expects.
std::string spelled_in_ascii(const std::string& character) {
  std::unique_ptr<gchar, decltype(&g_free)> ascii(g_str_to_ascii(character.c_str(), "de"), g_free);
  return ascii ? std::string(ascii.get()) : std::string("?");
}

bool refused_byte(unsigned char byte, const LabelRule& rule) {
  if (byte < 0x20 || byte == 0x7f) return true;
  if (rule.spelled_in_ascii && byte >= 0x80) return true;
  return rule.refused.find(static_cast<char>(byte)) != std::string_view::npos;
}

}  // namespace

std::size_t label_length(LabelUnit unit, std::string_view text) {
  if (unit != LabelUnit::utf16_units) return text.size();
  std::size_t units = 0;
  for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p))
    units += g_utf8_get_char(p) > 0xFFFF ? 2 : 1;
  return units;
}

LabelCheck check_label(const Filesystem& filesystem, const std::string& typed) {
  const LabelRule& rule = filesystem.label;
  LabelCheck check;
  const char* invalid = nullptr;
  if (!g_utf8_validate(typed.data(), static_cast<gssize>(typed.size()), &invalid)) {
    check.problem = LabelCheck::Problem::character;
    check.character = "\xEF\xBF\xBD";  // U+FFFD stands for bytes that are no UTF-8
    check.code_point = 0xFFFD;
    return check;
  }

  std::string text;
  for (const char* p = typed.data(); p < typed.data() + typed.size();) {
    const char* next = g_utf8_next_char(p);
    const std::string character(p, next);
    const gunichar code_point = g_utf8_get_char(p);
    p = next;
    const bool control = g_unichar_iscntrl(code_point);
    std::string spelled = character;
    if (rule.spelled_in_ascii && code_point >= 0x80 && !control) {
      spelled = spelled_in_ascii(character);
      // "Ü" is "UE" in "ÜBER" but "Ue" in "Über".
      const bool lower_follows = p < typed.data() + typed.size() && g_unichar_islower(g_utf8_get_char(p));
      if (lower_follows && spelled.size() > 1)
        for (std::size_t i = 1; i < spelled.size(); ++i) spelled[i] = g_ascii_tolower(spelled[i]);
    }
    bool refused = control;
    if (code_point < 0x80 || rule.spelled_in_ascii)
      for (const char byte : spelled) refused = refused || refused_byte(static_cast<unsigned char>(byte), rule);
    if (refused) {
      check.problem = LabelCheck::Problem::character;
      check.character = character;
      check.code_point = code_point;
      return check;
    }
    text += spelled;
  }

  // Only ASCII is left in a spelled label, so a cut at any byte is one between characters.
  if (rule.spelled_in_ascii && text.size() > rule.max) text.resize(rule.max);
  text = without_trailing_spaces(std::move(text));
  check.written = text;

  if (rule.no_leading_space && !text.empty() && text.front() == ' ') {
    check.problem = LabelCheck::Problem::leading_space;
  } else if (const std::size_t length = label_length(rule.unit, text); length > rule.max) {
    check.problem = LabelCheck::Problem::too_long;
    check.length = length;
  } else if (!rule.means_no_label.empty() && text == rule.means_no_label) {
    check.problem = LabelCheck::Problem::means_no_label;
  }
  return check;
}

bool label_differs(const std::string& typed, const LabelCheck& check) {
  return check.ok() && check.written != without_trailing_spaces(typed);
}

}  // namespace kelvari
