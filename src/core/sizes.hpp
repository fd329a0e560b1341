// The one way the program writes a size for people to read: binary units (KiB, MiB, GiB, TiB,
// as the kernel, parted and lsblk count) with one decimal and a decimal point, "14.9 GiB",
// "512 B" below one KiB. The same in both languages, so a text made off the interface thread or
// before a language switch needs nothing made again.
#pragma once

#include <cstdint>
#include <string>

namespace kelvari {

std::string size_text(std::uint64_t bytes);

}  // namespace kelvari
