// The interface language. Every text a user sees is an English message id looked up through
// core/language.hpp at the moment it is put on screen; the rest of the German/English pairs of
// before still resolve through tr() while they are rewritten.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/language.hpp"

namespace kelvari {

// A text made when it is shown, in the language in force then: what a record keeps where a
// string would stay in the language of the moment it was made.
using Text = std::function<std::string()>;

// English or German as a switch: reading it asks the language in force, setting it switches.
struct EnglishSwitch {
  EnglishSwitch& operator=(bool english_now) {
    set_language(english_now ? english : german);
    return *this;
  }
  operator bool() const { return current_language() == english; }
};
extern EnglishSwitch is_english;

// The English text when English is in force, otherwise the German one.
std::string tr(const std::string& de, const std::string& en);

// The parts one after the other with the separator between them ("a, b, c").
std::string joined(const std::vector<std::string>& parts, const std::string& separator);

}  // namespace kelvari
