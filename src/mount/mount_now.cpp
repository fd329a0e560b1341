// Mount Now goes through mount's own reading of /etc/fstab, so the device is mounted with exactly
// the source, type and options its line gives, as the next boot will mount it; a line that would
// not work at boot shows up now. mount is given the line's source and directory together: with
// the directory alone it takes the first line for that directory, which may be another drive's.
#include "mount/mount_now.hpp"

#include <filesystem>
#include <sstream>
#include <system_error>

#include "core/mounts.hpp"
#include "core/texts.hpp"
#include "inventory/fresh_probe.hpp"
#include "mount/mounting.hpp"

namespace kelvari {

namespace {

std::vector<std::string> fields_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> fields;
  for (std::string field; in >> field;) fields.push_back(field);
  return fields;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

}  // namespace

std::vector<std::string> entry_lines(const DeviceNames& names, const std::string& path) {
  std::vector<std::string> lines;
  for_each_line(path, [&](const std::string& line) {
    if (is_line_of(line, names, "")) lines.push_back(line);
    return true;
  });
  return lines;
}

// With both given, mount would not read /etc/fstab at all; --options-source-force makes it take
// type and options from the line whose source and directory are these two, and refuse when
// there is none.
Argv mount_now_command(const std::string& source, const std::string& target) {
  return {"mount", "--options-source-force", source, target};
}

MountNowResult mount_now(const std::string& device, const DeviceNames& names) {
  MountNowResult result;
  if (is_mounted(device)) {
    result.status = MountNowStatus::already_mounted;
    result.mount_point = find_mount_point(device);
    return result;
  }
  const std::vector<std::string> lines = entry_lines(names);
  if (lines.empty()) {
    result.status = MountNowStatus::no_entry;
    return result;
  }
  result.line = lines.front();
  const std::vector<std::string> fields = fields_of(result.line);
  result.target = fields.size() > 1 ? unescape_fstab_field(fields[1]) : std::string();
  const std::string type = fields.size() > 2 ? fields[2] : std::string();
  if (type == "swap" || result.target.empty() || result.target.front() != '/') {
    result.status = MountNowStatus::not_mountable;
    return result;
  }
  result.install = install_fs_tool(type);
  if (!result.install.ok()) {
    result.status = MountNowStatus::install_failed;
    return result;
  }
  if (directory_has_entries(result.target)) {
    result.status = MountNowStatus::not_empty;
    return result;
  }
  std::error_code made;
  std::filesystem::create_directories(result.target, made);
  if (made) {
    result.status = MountNowStatus::mount_failed;
    result.said = result.target + ": " + made.message();
    return result;
  }
  std::error_code unresolved;
  const std::string real_target = std::filesystem::canonical(result.target, unresolved).string();
  const auto before = MountTable().top_mount_at(real_target);
  result.command = mount_now_command(unescape_fstab_field(fields[0]), result.target);
  const RunResult mount = run_program(result.command);
  result.said = last_lines(mount.out + "\n" + mount.err);
  if (!mount.ok()) {
    result.status = MountNowStatus::mount_failed;
    if (result.said.empty() && !mount.started())
      result.said = tr("mount konnte nicht gestartet werden.", "mount could not be started.");
    return result;
  }
  if (is_mounted(device)) {
    result.status = MountNowStatus::mounted;
    return result;
  }
  // A LABEL= line may have found another drive with the same label: that drive was not the
  // user's choice, so what mount just put on the directory is taken off again.
  result.status = MountNowStatus::other_device;
  const auto after = MountTable().top_mount_at(real_target);
  if (after && (!before || after->id != before->id)) {
    result.other_source = after->source;
    const RunResult undo = run_program({"umount", real_target});
    result.left_mounted = !undo.ok();
    if (result.left_mounted) result.said = last_lines(undo.out + "\n" + undo.err);
  }
  return result;
}

RemoveEntryResult remove_entry(const DeviceNames& names) {
  RemoveEntryResult result;
  result.lines = entry_lines(names);
  const auto removed = remove_fstab_lines(names, "");
  result.ok = removed.has_value();
  if (!result.ok) result.lines.clear();
  return result;
}

std::string mount_now_button_text() { return tr("Jetzt einhängen", "Mount Now"); }
std::string remove_entry_button_text() { return tr("Eintrag entfernen", "Remove Entry"); }

EntryQuestion remove_entry_question(const std::string& device, const std::vector<std::string>& lines) {
  const bool one = lines.size() == 1;
  return {tr(one ? "Den Eintrag von " + device + " aus /etc/fstab entfernen?"
                 : "Die Einträge von " + device + " aus /etc/fstab entfernen?",
             one ? "Remove the entry of " + device + " from /etc/fstab?"
                 : "Remove the entries of " + device + " from /etc/fstab?"),
          tr(one ? "Diese Zeile wird entfernt; das System hängt das Gerät dann beim Start nicht mehr ein:\n\n"
                 : "Diese Zeilen werden entfernt; das System hängt das Gerät dann beim Start nicht mehr ein:\n\n",
             one ? "This line is removed; the system then no longer mounts the device at boot:\n\n"
                 : "These lines are removed; the system then no longer mounts the device at boot:\n\n") +
              joined(lines),
          tr("Entfernen", "Remove")};
}

std::string mount_now_heading(const MountNowResult& result) {
  switch (result.status) {
    case MountNowStatus::mounted:
      return tr("Eingehängt", "Mounted");
    case MountNowStatus::already_mounted:
      return tr("Schon eingehängt", "Already mounted");
    case MountNowStatus::install_failed:
      return tr("Die Werkzeuge konnten nicht installiert werden", "The tools could not be installed");
    default:
      return tr("Konnte nicht einhängen", "Could not mount");
  }
}

std::string mount_now_detail(const std::string& device, const MountNowResult& result) {
  std::string text;
  switch (result.status) {
    case MountNowStatus::mounted:
      text = tr(device + " ist jetzt unter " + result.target + " eingehängt, wie es seine Zeile in /etc/fstab sagt.",
                device + " is now mounted at " + result.target + ", as its line in /etc/fstab says.");
      break;
    case MountNowStatus::no_entry:
      return tr("Keine Zeile in /etc/fstab nennt " + device + ".", "No line of /etc/fstab names " + device + ".");
    case MountNowStatus::already_mounted:
      return tr(device + " ist unter " + result.mount_point + " eingehängt.",
                device + " is mounted at " + result.mount_point + ".");
    case MountNowStatus::not_mountable:
      return tr("Die Zeile nennt kein Verzeichnis zum Einhängen:\n\n" + result.line,
                "The line names no directory to mount at:\n\n" + result.line);
    case MountNowStatus::install_failed:
      return install_failure_text(result.install);
    case MountNowStatus::not_empty:
      return tr("Das Verzeichnis " + result.target + " ist nicht leer. Es wird nichts darüber eingehängt.",
                "The directory " + result.target + " is not empty. Nothing is mounted over it.");
    case MountNowStatus::mount_failed:
      text = tr("mount sagte:", "mount said:");
      break;
    case MountNowStatus::other_device: {
      const std::string other = result.other_source.empty() ? tr("ein anderes Gerät", "another device")
                                                            : result.other_source;
      text = tr("mount hat unter " + result.target + " " + other + " statt " + device +
                    " eingehängt: die Zeile nennt " + device + " mit einem Namen, den auch ein anderes Gerät trägt.",
                "mount mounted " + other + " instead of " + device + " at " + result.target + ": the line names " +
                    device + " by a name that another device carries too.");
      text += result.left_mounted
                  ? tr(" Es konnte nicht wieder ausgehängt werden; bitte von Hand aushängen.",
                       " It could not be unmounted again; please unmount it by hand.")
                  : tr(" Es wurde wieder ausgehängt.", " It has been unmounted again.");
      break;
    }
  }
  if (!result.said.empty()) text += "\n\n" + result.said;
  return text;
}

std::string remove_entry_heading(const RemoveEntryResult& result) {
  return result.ok ? tr("Eintrag entfernt", "Entry removed")
                   : tr("/etc/fstab konnte nicht geändert werden", "/etc/fstab could not be changed");
}

std::string remove_entry_detail(const std::string& device, const RemoveEntryResult& result) {
  if (!result.ok)
    return tr("Die Datei bleibt, wie sie war. Vielleicht hält ein anderes Kelvari-Fenster sie gerade, oder sie ist "
              "schreibgeschützt.",
              "The file stays as it was. Another Kelvari window may be holding it, or it is read-only.");
  if (result.lines.empty())
    return tr("Keine Zeile nannte " + device + "; /etc/fstab bleibt unverändert.",
              "No line named " + device + "; /etc/fstab stays unchanged.");
  return tr("Entfernt aus /etc/fstab:\n\n", "Removed from /etc/fstab:\n\n") + joined(result.lines);
}

}  // namespace kelvari
