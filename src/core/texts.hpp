// The interface language. Every text a user sees is written as a German/English pair and
// resolved through tr() at the moment it is put on screen; is_english picks the side.
#pragma once

#include <string>

namespace kelvari {

// false (German) at every start; written only by the window's language actions.
extern bool is_english;

// The English text when is_english is set, otherwise the German one.
std::string tr(const std::string& de, const std::string& en);

}  // namespace kelvari
