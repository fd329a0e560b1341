// What Mount Now says, made in the language in force when shown: the row's button, the steps of
// its record and its result.
#pragma once

#include <string>

#include "core/texts.hpp"
#include "mount/mount_now.hpp"

namespace kelvari {

std::string mount_now_button_text();  // "Jetzt einhängen" / "Mount Now"

// The check that the device is what got mounted, and the unmount of another drive instead.
Text mounted_check_step(const std::string& device, const std::string& target);
Text mounted_check_meaning(const std::string& device, bool ours, const std::string& other_source);
Text undo_step(const std::string& other_source, const std::string& target);

std::string mount_now_heading(const MountNowResult& result);
std::string mount_now_detail(const std::string& device, const MountNowResult& result);

}  // namespace kelvari
