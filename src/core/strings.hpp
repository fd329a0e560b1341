// Small text helpers that several parts of the program need alike: the system's words for an
// errno value, and file name endings compared as a user types them (VOID.ISO from a FAT stick
// is an .iso like any other).
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <system_error>

namespace kelvari {

// "No space left on device" for ENOSPC: the C library's text, in English as system logs are.
inline std::string system_message(int error) { return std::system_category().message(error); }

// The text with its ASCII letters made lower case.
inline std::string lower_case(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Whether name ends with ending, ASCII letters compared without their case.
inline bool ends_with_ignoring_case(std::string_view name, std::string_view ending) {
  if (name.size() < ending.size()) return false;
  return std::equal(ending.begin(), ending.end(), name.end() - static_cast<std::ptrdiff_t>(ending.size()),
                    [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
}

}  // namespace kelvari
