// The texts of the drive list's grouping, made from facts in the language of the moment: a
// drive's heading and its tooltip, a device row's size and use, and the free-space row. Sizes
// come from size_text, the same in both languages.
#pragma once

#include <optional>
#include <string>

#include "inventory/records.hpp"
#include "pages/drive_groups.hpp"

namespace kelvari {

// The heading beside the kind tag: the model (or what the device is, for one without hardware:
// "Loop-Gerät" / "Loop device"), the node, the size and the partition table, every inserted
// text shown literally.
std::string drive_heading_markup(const HeadingFacts& drive);
// What the drive is ("Seriennummer: …" / "Serial number: …", or for a device without hardware
// what it stands for: "Loop-Gerät für /path/x.img" / "Loop device for /path/x.img"), and the
// free space of its partition table.
std::string drive_heading_tooltip(const HeadingFacts& drive);
// The name of the heading's button of drive actions, and its tooltip.
std::string drive_actions_text(const std::string& drive);

// A device row's size, or for a mounted filesystem how full it is: "12.3 GiB von 58.6 GiB
// belegt" / "12.3 GiB of 58.6 GiB used".
std::string device_size_text(std::uint64_t size_bytes, const std::optional<SpaceUse>& use);
// The share of the filesystem in use, 0 to 1.
double used_fraction(const SpaceUse& use);

// "Freier Bereich 20.0 GiB" / "Free space 20.0 GiB".
std::string free_space_text(std::uint64_t bytes);

}  // namespace kelvari
