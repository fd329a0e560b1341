#include "core/sizes.hpp"

#include <array>
#include <format>

namespace kelvari {

std::string size_text(std::uint64_t bytes) {
  static constexpr std::array<const char*, 7> units = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  // 1023.96 MiB would read "1024.0 MiB" once rounded: that is 1.0 GiB.
  while (unit + 1 < units.size() && value >= 1023.95) {
    value /= 1024;
    ++unit;
  }
  return std::format("{:.1f} {}", value, units[unit]);
}

}  // namespace kelvari
