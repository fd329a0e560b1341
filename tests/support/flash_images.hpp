// Image files for the USB writer's tests: a name that holds every character the shell would
// otherwise act on, and contents that cannot be mistaken for an empty or earlier device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

#include "support/environment.hpp"

namespace kelvari::test {

// A file name with spaces, both quotes, a dollar sign, backquotes, a command substitution, a
// semicolon and a backslash. Running any of it would create `marker` in the same directory.
inline std::string hostile_image_name() { return "void 'live' \"x86\" $HOME `touch marker` $(touch marker);\\.iso"; }

// Pseudo-random bytes, different for each seed.
inline std::string random_bytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::string data(size, '\0');
  for (auto& byte : data) byte = static_cast<char>(generator() & 0xff);
  return data;
}

}  // namespace kelvari::test
