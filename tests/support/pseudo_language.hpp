// A language nobody translated: every message of the German catalogue in English, wrapped in
// "⟦" and "⟧", named "Pseudo" in the language menu. It is compiled with msgfmt and put beside the
// build tree's own catalogues (a copy of them over that folder, in the test's mount namespace
// only), so it shows that a translator's new catalogue needs no change to the code, and a text
// on screen outside the brackets is one the program made without looking it up.
#pragma once

#include <string>

namespace kelvari::test {

class PseudoLanguage {
 public:
  static constexpr const char* code = "qps";
  static constexpr const char* own_name = "Pseudo";

  // Needs root and the test's private mount namespace; throws when the catalogue cannot be made.
  PseudoLanguage();
  PseudoLanguage(const PseudoLanguage&) = delete;
  PseudoLanguage& operator=(const PseudoLanguage&) = delete;
  ~PseudoLanguage();

 private:
  std::string catalogues_;
};

// An English text as the pseudo catalogue gives it.
inline std::string pseudo(const std::string& english_text) { return "⟦" + english_text + "⟧"; }

// The text without its bracketed parts, nested ones too (a looked-up text filled into another):
// what is left was not looked up (device paths, sizes, the toolkit's words, or a fault).
std::string outside_brackets(const std::string& text);

}  // namespace kelvari::test
