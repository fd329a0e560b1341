/*
 * Turns the outcome of a Mount Now run into German or English text. The functions that describe
 * steps return closures holding their own copies of the strings, and tr runs when such a closure
 * is called, so a record kept in the log can still follow a later change of language. The heading
 * and detail functions instead build finished strings from a MountNowResult at the moment of the
 * call. They branch on its status first, because mount_now fills several of the other fields for
 * certain outcomes alone.
 */
#include "mount/mount_now_texts.hpp"

namespace kelvari {

namespace {

// The source is empty when mount_now found no new mount on the directory to name, so a general
// phrase stands in and the sentences built around it stay whole.
std::string other_device(const std::string& other_source) {
  return other_source.empty() ? tr("ein anderes Gerät", "another device") : other_source;
}

}  // namespace

std::string mount_now_button_text() { return tr("Jetzt einhängen", "Mount Now"); }

Text mounted_check_step(const std::string& device, const std::string& target) {
  return [device, target] {
    return tr("Prüfen, ob " + device + " unter " + target + " eingehängt ist",
              "Check that " + device + " is what got mounted at " + target);
  };
}

// With ours set, other_source plays no part in the text; mount_now looks for another drive's
// source after the device itself was not found mounted.
Text mounted_check_meaning(const std::string& device, bool ours, const std::string& other_source) {
  return [device, ours, other_source] {
    return ours ? tr(device + " ist eingehängt.", device + " is mounted.")
                : tr("Statt " + device + " ist " + other_device(other_source) + " eingehängt.",
                     other_device(other_source) + " got mounted instead of " + device + ".");
  };
}

Text undo_step(const std::string& other_source, const std::string& target) {
  return [other_source, target] {
    return tr(other_device(other_source) + " unter " + target + " wieder aushängen",
              "Unmount " + other_device(other_source) + " from " + target + " again");
  };
}

std::string mount_now_heading(const MountNowResult& result) {
  switch (result.status) {
    case MountNowStatus::mounted:
      return tr("Eingehängt", "Mounted");
    case MountNowStatus::already_mounted:
      return tr("Schon eingehängt", "Already mounted");
    case MountNowStatus::install_failed:
      return tr("Die Werkzeuge konnten nicht installiert werden", "The tools could not be installed");
    // Covers no_entry, not_mountable, not_empty, mount_failed and other_device, whose reasons
    // mount_now_detail gives. A status added to the enum lands here too until it gets its own
    // case.
    default:
      return tr("Konnte nicht einhängen", "Could not mount");
  }
}

// Cases that return give a complete text; cases that break let the output of the command follow at
// the end. A new case has to choose between the two.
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
      // Printed output takes precedence: the fixed sentence is for a start that failed without
      // leaving a word to show.
      if (result.not_started && result.said.empty())
        return tr("mount konnte nicht gestartet werden.", "mount could not be started.");
      text = tr("mount sagte:", "mount said:");
      break;
    case MountNowStatus::other_device: {
      const std::string other = other_device(result.other_source);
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
  // After a success these are mount's warnings. For other_device with left_mounted set they are
  // umount's words, which mount_now put in place of mount's.
  if (!result.said.empty()) text += "\n\n" + result.said;
  return text;
}

}  // namespace kelvari
