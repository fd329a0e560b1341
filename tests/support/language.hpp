// The interface language for the length of a scope. A test that reads texts in one language
// chooses it here; when the scope ends the language before is back, so the next case starts in
// German as the program does.
#pragma once

#include <string>

#include "core/language.hpp"

namespace kelvari::test {

class ScopedLanguage {
 public:
  explicit ScopedLanguage(const std::string& code) : before_(current_language()) { set_language(code); }
  explicit ScopedLanguage(const char* code) : ScopedLanguage(std::string(code)) {}
  // For a case given as "English or not".
  explicit ScopedLanguage(bool english_texts) : ScopedLanguage(std::string(english_texts ? english : german)) {}
  ScopedLanguage(const ScopedLanguage&) = delete;
  ScopedLanguage& operator=(const ScopedLanguage&) = delete;
  ~ScopedLanguage() { set_language(before_); }

  // Another language within the same scope.
  void choose(const std::string& code) { set_language(code); }
  void choose(const char* code) { set_language(code); }
  void choose_english(bool english_texts) { set_language(english_texts ? english : german); }

 private:
  std::string before_;
};

// What a test expects in the language in force: German, English, or the English text wrapped
// as the pseudo catalogue (support/pseudo_language.hpp) gives it.
inline std::string in_language(const std::string& german_text, const std::string& english_text) {
  if (current_language() == english) return english_text;
  if (current_language() == german) return german_text;
  return "⟦" + english_text + "⟧";
}

}  // namespace kelvari::test
