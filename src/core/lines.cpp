/*
 * Feeds a file's lines to a callback; true means it opened, even when empty or stopped early.
 */
#include "core/lines.hpp"

#include <fstream>

namespace kelvari {

bool for_each_line(const std::string& path, const std::function<bool(const std::string&)>& on_line) {
  std::ifstream file(path);
  if (!file) return false;
  std::string line;
  while (std::getline(file, line)) {
    if (!on_line(line)) break;
  }
  return true;
}

}  // namespace kelvari
