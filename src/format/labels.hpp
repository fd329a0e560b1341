// Whether a typed label can be stored by a filesystem, and exactly what will be written. The
// check runs before anything touches the device, so a label the filesystem's mkfs would refuse
// is refused here instead, before the device has been erased for nothing. What it returns as
// written is what the mkfs program receives and what libblkid reads back afterwards.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "filesystems/filesystems.hpp"

namespace kelvari {

struct LabelCheck {
  enum class Problem {
    none,
    character,       // a character the filesystem cannot hold (`character`, `code_point`)
    leading_space,   // FAT: mkfs.fat refuses a label that begins with a space
    too_long,        // longer than the rule allows (`length` in the rule's unit)
    means_no_label,  // FAT: "NO NAME" reads back as no label at all
  };
  Problem problem = Problem::none;
  // The label as it goes to mkfs: FAT's spelled out in ASCII and cut to 11 bytes; trailing
  // spaces dropped everywhere, since no filesystem's label reads back with them.
  std::string written;
  std::string character;  // the first refused character as typed (one UTF-8 character)
  char32_t code_point = 0;
  std::size_t length = 0;

  bool ok() const { return problem == Problem::none; }
};

LabelCheck check_label(const Filesystem& filesystem, const std::string& typed);

// Whether the written label differs from the typed one in more than trailing spaces, so that
// the user should be shown what will be written.
bool label_differs(const std::string& typed, const LabelCheck& check);

// The length of a UTF-8 text in a filesystem's label unit.
std::size_t label_length(LabelUnit unit, std::string_view text);

}  // namespace kelvari
