/*
 * Chooses between a German and an English text by one global flag, and joins lists.
 */
#include "core/texts.hpp"

namespace kelvari {

bool is_english = false;

std::string tr(const std::string& de, const std::string& en) { return is_english ? en : de; }

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
  std::string text;
  for (const auto& part : parts) {
    // Compares addresses, not values: {"a", "a"} still gives "a, a".
    if (&part != &parts.front()) text += separator;
    text += part;
  }
  return text;
}

}  // namespace kelvari
