// What the texts share: every text a user sees is an English message id looked up through
// core/language.hpp at the moment it is put on screen.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/language.hpp"

namespace kelvari {

// A text made when it is shown, in the language in force then: what a record keeps where a
// string would stay in the language of the moment it was made.
using Text = std::function<std::string()>;

// The parts one after the other with the separator between them ("a, b, c").
std::string joined(const std::vector<std::string>& parts, const std::string& separator);

}  // namespace kelvari
