// How the signature reader (kelvari-probe, a program of its own) hands what it read back to the
// scan: one line per device, its fields separated by tabs and each field C-escaped, so that a
// label with a tab, a line feed or any other byte arrives as it stands on the device.
//
// The scan reads the signatures in a few processes of their own instead of threads: libblkid
// maps and unmaps a buffer for every piece of a device it reads, and in one process those calls
// wait for each other (and for the window's thread) whatever the number of threads.
#pragma once

#include <optional>
#include <string>

#include "inventory/fresh_probe.hpp"

namespace kelvari {

struct SignatureLine {
  std::string device;
  std::optional<DeviceTags> tags;  // nullopt: the device could not be read
};

// The line for one device, ended by a line feed.
std::string encode_signature_line(const SignatureLine& line);

// One line as encode_signature_line wrote it, with or without its line feed; nullopt for
// anything else (a line cut short by a reader that died half-way).
std::optional<SignatureLine> decode_signature_line(const std::string& text);

}  // namespace kelvari
