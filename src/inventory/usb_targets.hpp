// The target drives offered for an image write: the lsblk command that lists whole disks and
// how one line of its output becomes an entry of the target list (or is left out).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/process.hpp"

namespace kelvari {

// One entry of the target list: the device node that is written to, and the text shown for it.
struct UsbTarget {
  std::string id;
  std::string text;

  bool operator==(const UsbTarget&) const = default;
};

// Whole disks only, no header line: name, size, model and type, aligned by lsblk.
Argv lsblk_command();

// The entry for one line (or piece of a line) of lsblk's output. Lines naming a loop device, an
// optical drive or a compressed-memory device are left out; the test is a plain substring search
// over the whole line, so a model text holding "loop", "rom" or "zram" is left out too. The shown
// text keeps lsblk's column spacing after the name.
std::optional<UsbTarget> parse_lsblk_line(const std::string& line);

// The entries of the target list: every disk lsblk lists, as parse_lsblk_line makes them, but
// the disks the running system lives on (their /dev paths in system_disks).
std::vector<UsbTarget> offered_targets(const std::function<bool(const std::string&)>& is_system_disk);

}  // namespace kelvari
