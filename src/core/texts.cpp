/*
 * tr reads the flag on each call; texts already returned stay unchanged.
 */
#include "core/texts.hpp"

namespace kelvari {

bool is_english = false;

std::string tr(const std::string& de, const std::string& en) { return is_english ? en : de; }

}  // namespace kelvari
