/*
 * Builds the strings a drive row shows, each made from its arguments alone with no state kept
 * between calls. Text from a device takes one of two routes: what goes into markup is repaired to
 * UTF-8 and then escaped, while the tooltip is only repaired, because it is plain text. Bilingual
 * words are picked through tr at the moment of the call, so a row has to ask again after a
 * language switch.
 */
#include "pages/row_texts.hpp"

#include <glibmm/markup.h>
#include <glibmm/ustring.h>

#include "core/texts.hpp"

namespace kelvari {

namespace {

// Labels come from the filesystem as raw bytes (a FAT label in a DOS code page is not UTF-8);
// markup that is not valid UTF-8 is refused whole and would leave the line empty.
std::string valid(const std::string& text) { return Glib::ustring(text).make_valid(); }

// The repair comes first because the escaping expects valid UTF-8. An ampersand in a label then
// shows as itself instead of starting an entity.
std::string escaped(const std::string& text) { return Glib::Markup::escape_text(valid(text)); }

}  // namespace

std::string type_text(const std::optional<std::string>& fs_type) {
  return fs_type ? *fs_type : tr("Unformatiert", "Unformatted");
}

std::string kind_markup(const std::string& tag) { return "<b>" + escaped(tag) + "</b>"; }

std::string drive_line_markup(const std::string& device, const std::string& label,
                              const std::optional<std::string>& fs_type) {
  std::string markup = escaped(device);
  // With device /dev/sdb1, label STICK and type vfat the result is "/dev/sdb1 (STICK) [vfat]"; an
  // empty label gives "/dev/sdb1 [vfat]", without empty brackets.
  if (!label.empty()) markup += " (" + escaped(label) + ")";
  return markup + " [" + escaped(type_text(fs_type)) + "]";
}

// The result is not escaped, so it must be set as plain text and not as markup.
std::string drive_tooltip(const std::optional<std::string>& fs_type, const std::string& uuid,
                          const std::optional<Health>& health) {
  return tr("Typ: ", "Type: ") + valid(type_text(fs_type)) + "\n" +
         "UUID: " + (uuid.empty() ? tr("Keine", "None") : valid(uuid)) + "\n" +
         "Status: " + (health ? health_text(*health) : std::string(health_pending));
}

std::string kind_style_class(DriveKind kind) {
  switch (kind) {
    case DriveKind::usb: return "accent";
    case DriveKind::ssd:
    case DriveKind::nvme: return "success";
    case DriveKind::hdd: return "warning";
    case DriveKind::sd: break;
  }
  // An sd drive breaks out of the switch and ends here with an empty string, so a caller has to
  // allow for having no class to add.
  return {};
}

std::string default_target(const std::string& uuid) {
  // A UUID beginning 3f2a9c1e-77 gives /mnt/3f2a9c1e. One shorter than eight characters is used
  // whole, since substr stops at the end of the string.
  return uuid.empty() ? "/mnt/unknown" : "/mnt/" + uuid.substr(0, 8);
}

std::string mount_tick_name(const std::string& device) { return tr(device + " einhängen", "Mount " + device); }

std::string target_title_text() { return tr("Ziel:", "Target:"); }

// The mount point matters only in the mounted state, where an empty one falls back to a general
// word; a free row gets an empty string.
std::string target_state_text(RowState state, const std::string& shown_mount_point) {
  switch (state) {
    case RowState::mounted:
      return shown_mount_point.empty() ? tr("(Aktiv)", "(Active)") : shown_mount_point;
    case RowState::fstab_only:
      return tr("(In fstab, nicht aktiv)", "In fstab, not active");
    case RowState::no_filesystem:
      return tr("(Kein Dateisystem)", "(No Filesystem)");
    case RowState::free:
      break;
  }
  return {};
}

std::string choose_target_title(const std::string& device) {
  return tr("Zielordner für " + device + " wählen", "Choose the Target Folder for " + device);
}

std::string choose_target_accept() { return tr("Auswählen", "Select"); }

std::string more_actions_text(const std::string& device) {
  return tr("Weitere Aktionen für " + device, "More actions for " + device);
}

std::string format_button_text() { return tr("Formatierung", "Format"); }

// The flag only picks the wording; disabling the button is up to the caller.
std::string format_tooltip(bool on_system_disk) {
  return on_system_disk ? tr("Systemlaufwerk: Das laufende System liegt darauf; es wird nicht formatiert.",
                             "System drive: the running system lives on it; it is not formatted.")
                        : tr("Löscht alle Daten!", "Erases all data!");
}

}  // namespace kelvari
