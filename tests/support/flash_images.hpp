// Image files for the USB writer's tests: a name that holds every character the shell would
// otherwise act on, contents that cannot be mistaken for an empty or earlier device, and the
// xz-compressed images Void ships, made by the real xz.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/shell_command.hpp"
#include "support/environment.hpp"
#include "support/loop_device.hpp"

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

// Compressible bytes, as a filesystem image mostly is: runs of zeros between random blocks.
inline std::string image_like_bytes(std::size_t size, std::uint32_t seed) {
  std::string data = random_bytes(size, seed);
  for (std::size_t at = 64 << 10; at < size; at += 256 << 10)
    std::fill(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(std::min(size, at + (128 << 10))), '\0');
  return data;
}

// Writes data to path + ".xz" with the real xz and the given options (for example {"-T2",
// "--block-size=1MiB"} for several blocks); returns that path.
inline std::string write_xz(const std::string& path, const std::string& data,
                            const std::vector<std::string>& options = {"-0"}) {
  write_file(path, data);
  Command xz("xz");
  xz.arg("-f");
  for (const auto& option : options) xz.arg(option);
  sh(xz.arg("--").arg(path).str());
  return path + ".xz";
}

}  // namespace kelvari::test
