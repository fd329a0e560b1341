// The record's words for the steps the mount actions share (mount_steps), made when shown.
#pragma once

#include <string>
#include <vector>

#include "core/texts.hpp"

namespace kelvari {

// "Einhängepunkt DIR anlegen" / "Create the mount point DIR"; and what it came to: created, there
// already, or the failure as the system gave it.
Text mount_point_step(const std::string& dir);
Text mount_point_meaning(bool created, const std::string& failure);

// Looking into a target before anything is mounted over it: empty, or holding something.
Text target_check_step(const std::string& target);
Text target_check_meaning(bool occupied);

// "DEVICE unter TARGET einhängen" / "Mount DEVICE at TARGET".
Text mount_step(const std::string& device, const std::string& target);

// Appending the entry; what it came to: the line added, or that the file stays as it was.
Text fstab_add_step();
Text fstab_added_meaning(bool ok, const std::string& line);

// Removing the device's lines; what it came to: the lines that went (or none), or that the file
// stays as it was.
Text fstab_remove_step(const std::string& device);
Text fstab_removed_meaning(bool ok, const std::vector<std::string>& lines);

// What a step without a program met, in the system's own words ("/dev/sdb: Input/output error"),
// which are the same in every language; empty when it met nothing worth saying.
Text as_said(const std::string& words);

// "1 Zeile" / "1 line", "2 Zeilen" / "2 lines".
std::string lines_text(std::size_t count);

}  // namespace kelvari
