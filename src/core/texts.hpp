// The interface language. Every text a user sees is written as a German/English pair and
// resolved through tr() at the moment it is put on screen; is_english picks the side.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kelvari {

// A text made when it is shown, in the language in force then: what a record keeps where a
// string would stay in the language of the moment it was made.
using Text = std::function<std::string()>;

// false (German) at every start; written only by the window's language actions.
extern bool is_english;

// The English text when is_english is set, otherwise the German one.
std::string tr(const std::string& de, const std::string& en);

// The parts one after the other with the separator between them ("a, b, c").
std::string joined(const std::vector<std::string>& parts, const std::string& separator);

}  // namespace kelvari
