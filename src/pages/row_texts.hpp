// The texts of a drive row, made from its facts in the language of the moment: the drive line,
// its tooltip, the style class of the drive's kind, the default mount target, the row's own
// controls and its Format button (each other action's words are its module's).
#pragma once

#include <optional>
#include <string>

#include "inventory/block_sysfs.hpp"
#include "inventory/probes.hpp"
#include "inventory/records.hpp"

namespace kelvari {

// The type as a row shows it: the TYPE tag, or "Unformatiert" / "Unformatted".
std::string type_text(const std::optional<std::string>& fs_type);

// The kind tag in bold, for the label that the kind's style class colours.
std::string kind_markup(const std::string& tag);
// The drive line beside it: the device path, the label in brackets when there is one, and the
// type in square brackets; every inserted text shows literally.
std::string drive_line_markup(const std::string& device, const std::string& label,
                              const std::optional<std::string>& fs_type);
// Three lines: type, UUID (or "None" / "Keine") and SMART health (or "…" while the drive has not
// answered).
std::string drive_tooltip(const std::optional<std::string>& fs_type, const std::string& uuid,
                          const std::optional<Health>& health);
// The theme's style class that colours a drive's kind ("accent" for USB, "success" for SSD and
// NVMe, "warning" for HDD), or empty.
std::string kind_style_class(DriveKind kind);
// "/mnt/" and the first eight characters of the UUID, or "/mnt/unknown" without one.
std::string default_target(const std::string& uuid);

// The tick box's name for a screen reader ("/dev/sdb1 einhängen" / "Mount /dev/sdb1"), the title
// above the target, and the target button of a row that is not free: where it is mounted, in
// fstab only, or without a filesystem.
std::string mount_tick_name(const std::string& device);
std::string target_title_text();
std::string target_state_text(RowState state, const std::string& shown_mount_point);
// The folder chooser of the target button.
std::string choose_target_title(const std::string& device);
std::string choose_target_accept();

// The button of the row's further actions, by its name and tooltip.
std::string more_actions_text(const std::string& device);

// The Format button and its tooltip (why the system's own drive is not offered).
std::string format_button_text();
std::string format_tooltip(bool on_system_disk);

}  // namespace kelvari
