/*
 * Turns the outcome of a drive's removal, and the steps that led to it, into German and English
 * wording. The step and meaning functions return a Text: a callable that holds copies of what it
 * needs and puts its sentence together when it is called. The button, heading and detail functions
 * build their strings at once. For a RemovalResult, the status picks the sentence and with it the
 * fields that are read, so those must be filled in first. Nothing here looks at the drive or
 * changes the result.
 */
#include "mount/safe_removal_texts.hpp"

#include "core/texts.hpp"

namespace kelvari {

namespace {

// Every entry starts with its own line break, so the result can be appended straight to a heading,
// and an empty list adds nothing. A process 812 named bash gives a line break followed by "bash
// (PID 812)".
std::string process_lines(const std::vector<Holder>& processes) {
  std::string lines;
  for (const Holder& process : processes) lines += "\n" + process.name + " (PID " + std::to_string(process.pid) + ")";
  return lines;
}

// What a refused removal did to this namespace's mounts.
std::string nothing_switched_off(const RemovalResult& result) {
  // Both branches state that nothing was switched off, so this suits just those refusals that come
  // before any sysfs write. The list of unmounted points decides whether the user is told that
  // some mounts are already gone.
  if (result.unmounted.empty())
    return tr("Nichts wurde ausgehängt oder ausgeschaltet.", "Nothing was unmounted or switched off.");
  const std::string points = joined(result.unmounted, ", ");
  return tr("Hier schon ausgehängt: " + points + ". Ausgeschaltet wurde nichts.",
            "Already unmounted here: " + points + ". Nothing was switched off.");
}

// Serves mounted_elsewhere and open_for_writing alike, because a result with mounts elsewhere may
// list writers too. Each block ends with a blank line, which sets the closing sentences apart
// whichever blocks are present.
std::string users_detail(const RemovalResult& result) {
  std::string text;
  for (const OtherNamespace& other : result.elsewhere) {
    // The heading is repeated for each namespace, so that its mounts stay next to the programs
    // that live in it.
    text += tr("In einem anderen Einhänge-Namensraum (etwa einem Container oder einem Dienst mit eigenen "
               "Einhängungen) ist eingehängt:",
               "Mounted in another mount namespace (such as a container or a service with mounts of its own):");
    for (const MountElsewhere& mount : other.mounts)
      text += "\n" + tr(mount.node + " unter " + mount.mount_point, mount.node + " at " + mount.mount_point);
    // A namespace can hold a mount with no program left in it; the heading is then dropped rather
    // than left standing over an empty list.
    if (!other.processes.empty())
      text += "\n\n" + tr("Dort laufen diese Programme:", "These programs run there:") + process_lines(other.processes);
    // The count covers the processes beyond those listed, not all of them: with ten listed out of
    // 13, more is 3 and the line reads "… and 3 more programs." One has its own singular wording,
    // and zero adds no line.
    if (other.more == 1)
      text += "\n" + tr("… und ein weiteres Programm.", "… and one more program.");
    else if (other.more > 1)
      text += "\n" + tr("… und " + std::to_string(other.more) + " weitere Programme.",
                        "… and " + std::to_string(other.more) + " more programs.");
    text += "\n\n";
  }
  if (!result.writers.empty()) {
    text += tr("Diese Programme haben das Laufwerk zum Schreiben geöffnet:",
               "These programs have the drive open for writing:");
    // One line per open node, so a program that has two partitions open appears twice, each time
    // with a different node.
    for (const OpenNode& writer : result.writers)
      text += "\n" + writer.process.name + " (PID " + std::to_string(writer.process.pid) + "): " + writer.node;
    text += "\n\n";
  }
  // The advice follows the elsewhere list, not the status: when there are both foreign mounts and
  // writers, the wording about unmounting there or ending the programs covers both. The
  // parentheses keep ?: from taking the whole sum as its condition.
  return text + nothing_switched_off(result) + " " +
         (result.elsewhere.empty()
              ? tr("Die Programme schließen und noch einmal versuchen.", "Close them and try again.")
              : tr("Dort aushängen oder die Programme beenden und dann noch einmal versuchen.",
                   "Unmount it there or end those programs, then try again."));
}

}  // namespace

// The disk name is captured by value, as in the other steps, so the Text stays valid after the
// caller's string is gone.
Text users_check_step(const std::string& disk) {
  return [disk] { return tr("Nachsehen, was " + disk + " sonst noch benutzt", "Look for anything else that uses " + disk); };
}

Text claim_step(const std::string& disk) {
  return [disk] {
    return tr("Noch einmal nachsehen und " + disk + " für sich allein öffnen", "Look again, and open " + disk + " exclusively");
  };
}

Text writers_check_step(const std::string& disk) {
  return [disk] {
    return tr("Nach Programmen sehen, die noch auf " + disk + " schreiben", "Look for programs still writing to " + disk);
  };
}

// Copies the six fields it needs instead of the whole result, which would drag the log along. It
// is a snapshot: status and lists must be final before the call, as later changes to the result do
// not show.
Text removal_check_meaning(const RemovalResult& result, bool stopped) {
  return [stopped, status = result.status, used_by = result.used_by, elsewhere = result.elsewhere,
          writers = result.writers, held_node = result.held_node, holders = result.holders] {
    // Checked before the status, since a result starts out as unmount_failed and its status alone
    // cannot tell that a look found nothing.
    if (!stopped) return tr("Nichts anderes benutzt es.", "Nothing else uses it.");
    std::vector<std::string> found;
    switch (status) {
      case RemovalStatus::system_disk:
        return tr("Es trägt das laufende System.", "It carries the running system.");
      case RemovalStatus::in_use:
        return tr("Benutzt von " + used_by, "Used by " + used_by);
      case RemovalStatus::held_exclusively:
        return tr("Der Kernel gibt " + held_node + " nicht frei.", "The kernel will not release " + held_node + ".") +
               (holders.empty() ? "" : "\n" + tr("Geöffnet haben es:", "These programs have it open:") + process_lines(holders));
      // The statuses for mounts elsewhere and open writers come through here to the lists below,
      // as both lists may be filled.
      default:
        break;
    }
    std::string text;
    // Names just the mounts; the programs of each namespace are left to users_detail.
    for (const OtherNamespace& other : elsewhere)
      for (const MountElsewhere& mount : other.mounts)
        text += "\n" + tr("In einem anderen Einhänge-Namensraum eingehängt: " + mount.node + " unter " + mount.mount_point,
                          "Mounted in another mount namespace: " + mount.node + " at " + mount.mount_point);
    for (const OpenNode& writer : writers)
      text += "\n" + tr("Zum Schreiben geöffnet: ", "Open for writing: ") + writer.process.name + " (PID " +
              std::to_string(writer.process.pid) + "): " + writer.node;
    // Drops the line break that starts the first entry. The check for empty is needed because
    // substr(1) on an empty string throws std::out_of_range.
    return text.empty() ? text : text.substr(1);
  };
}

Text removal_umount_step(const std::string& mount_point) {
  return [mount_point] { return tr(mount_point + " aushängen", "Unmount " + mount_point); };
}

Text holders_step(const std::string& mount_point) {
  return [mount_point] {
    return tr("Nach Programmen sehen, die " + mount_point + " benutzen", "Look for programs that use " + mount_point);
  };
}

Text holders_meaning(const std::vector<Holder>& holders) {
  return [holders] {
    // The + binds tighter than ?:, so the process lines belong to the "Found:" branch alone.
    return holders.empty() ? tr("Keines gefunden.", "None found.") : tr("Gefunden:", "Found:") + process_lines(holders);
  };
}

Text unmounted_check_step(const std::string& disk) {
  return [disk] {
    return tr("Prüfen, dass nichts von " + disk + " mehr eingehängt ist", "Check that nothing of " + disk + " is mounted any more");
  };
}

// An empty list is the good outcome and gets a sentence of its own; otherwise the points follow on
// one line, separated by commas.
Text still_mounted_meaning(const std::vector<std::string>& mount_points) {
  return [mount_points] {
    return mount_points.empty() ? tr("Nichts mehr eingehängt.", "Nothing is mounted any more.")
                                : tr("Noch eingehängt: ", "Still mounted: ") + joined(mount_points, ", ");
  };
}

Text flush_step(const std::string& disk) {
  return [disk] { return tr("Alles auf " + disk + " schreiben", "Write everything to " + disk); };
}

// Describes the write of a single file, so a disk with two files from power_off_files needs two of
// these steps.
Text power_off_step(const std::string& file) {
  return [file] { return tr("Ausschalten: 1 in " + file + " schreiben", "Switch off: write 1 to " + file); };
}

std::string safe_removal_button_text() { return tr("Sicher entfernen", "Safely Remove"); }

std::string safe_removal_heading(const RemovalResult& result) {
  switch (result.status) {
    case RemovalStatus::removed:
    case RemovalStatus::flushed_only:
    // Counts as success although switching off failed: by then everything is unmounted and
    // flushed. These three cases match RemovalResult::ok() and have to stay in step with it.
    case RemovalStatus::power_off_failed:
      return tr("Das Laufwerk kann entfernt werden", "The drive can be removed");
    case RemovalStatus::busy:
      return tr("Das Laufwerk wird noch benutzt", "The drive is still in use");
    case RemovalStatus::in_use:
    case RemovalStatus::mounted_elsewhere:
    case RemovalStatus::open_for_writing:
    case RemovalStatus::held_exclusively:
      return tr("Das Laufwerk wird noch benutzt", "The drive is still in use");
    case RemovalStatus::system_disk:
      return tr("Das Laufwerk trägt das laufende System", "The drive carries the running system");
    // Takes in not_a_disk, unmount_failed and flush_failed. A status added to the enum lands here
    // too, without a compiler warning.
    default:
      return tr("Das Laufwerk konnte nicht sicher entfernt werden", "The drive could not be removed safely");
  }
}

// Names every status and has no default, so a compiler that checks switches over enums can point
// out a new one that lacks a text here.
std::string safe_removal_detail(const std::string& disk, const RemovalResult& result) {
  switch (result.status) {
    case RemovalStatus::removed:
      return tr("Alles ist geschrieben und " + disk + " ist ausgeschaltet. Es kann jetzt abgezogen werden.",
                "Everything is written and " + disk + " is switched off. It can be pulled out now.");
    case RemovalStatus::flushed_only:
      return tr(disk + " ist ausgehängt und alles ist geschrieben. Ausschalten lässt es sich nicht (ein Loop-Gerät "
                       "oder ein Laufwerk, für das der Kernel das nicht anbietet); es kann jetzt abgezogen werden.",
                disk + " is unmounted and everything is written. It cannot be switched off (a loop device, or a drive "
                       "the kernel offers no way to switch off); it can be pulled out now.");
    // The braces give the local string its own scope; without them the later case labels would
    // jump past its initialization, which does not compile.
    case RemovalStatus::busy: {
      std::string holders;
      // The sentence ends in a line break and each entry begins with one, which leaves a blank
      // line above the first program.
      for (const Holder& holder : result.holders)
        holders += "\n" + holder.name + tr(" (PID ", " (PID ") + std::to_string(holder.pid) + ")";
      return tr(result.busy_mount + " kann nicht ausgehängt werden; diese Programme benutzen es noch:\n" + holders +
                    "\n\nDie Programme schließen und noch einmal versuchen.",
                result.busy_mount + " cannot be unmounted; these programs still use it:\n" + holders +
                    "\n\nClose them and try again.");
    }
    case RemovalStatus::mounted_elsewhere:
    case RemovalStatus::open_for_writing:
      return users_detail(result);
    // The listed programs merely have the node open and need not be the cause, so the text offers
    // both explanations. The list may be empty, and its heading then goes too.
    case RemovalStatus::held_exclusively:
      return tr(result.held_node + " wird noch benutzt: Der Kernel gibt es nicht frei. Es ist noch irgendwo "
                                   "eingehängt (etwa in einem Einhänge-Namensraum, in dem kein Programm mehr läuft), "
                                   "oder ein Programm hält es für sich allein.",
                result.held_node + " is still in use: the kernel will not release it. It is still mounted somewhere "
                                   "(such as in a mount namespace where no program runs any more), or a program "
                                   "holds it exclusively.") +
             (result.holders.empty()
                  ? ""
                  : "\n\n" + tr("Geöffnet haben es:", "These programs have it open:") + process_lines(result.holders)) +
             "\n\n" + nothing_switched_off(result);
    case RemovalStatus::in_use:
      return tr("Benutzt von " + result.used_by + ". Erst freigeben, dann noch einmal versuchen.",
                "Used by " + result.used_by + ". Release it first, then try again.");
    case RemovalStatus::system_disk:
      return tr(disk + " wird nicht ausgeschaltet.", disk + " is not switched off.");
    case RemovalStatus::not_a_disk:
      return tr("Der Kernel kennt kein Laufwerk " + disk + " (mehr).", "The kernel knows no drive " + disk + " (any more).");
    case RemovalStatus::unmount_failed:
      // The blank line is added together with the message, so an empty one leaves no trailing gap.
      return tr(result.busy_mount + " konnte nicht ausgehängt werden.", result.busy_mount + " could not be unmounted.") +
             (result.said.empty() ? "" : "\n\n" + result.said);
    // Here the data may not have reached the drive, so this text warns against pulling it out.
    case RemovalStatus::flush_failed:
      return tr("Die Daten konnten nicht auf das Laufwerk geschrieben werden. Es noch nicht abziehen.\n\n",
                "The data could not be written to the drive. Do not pull it out yet.\n\n") +
             result.said;
    case RemovalStatus::power_off_failed:
      return tr(disk + " ist ausgehängt und alles ist geschrieben, ließ sich aber nicht ausschalten. Es kann abgezogen "
                       "werden.\n\n",
                disk + " is unmounted and everything is written, but it could not be switched off. It can be pulled "
                       "out.\n\n") +
             result.said;
  }
  // Reached just for a value that is none of the enumerators, as every case above returns.
  return {};
}

}  // namespace kelvari
