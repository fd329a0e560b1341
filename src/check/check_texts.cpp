#include "check/check_texts.hpp"

#include "core/process.hpp"
#include "core/texts.hpp"

namespace kelvari {

namespace {

std::string name_of(const std::string& fstype) {
  const Filesystem* filesystem = checker_for(fstype);
  return filesystem && fstype != "ext2" && fstype != "ext3" ? std::string(filesystem->name) : fstype;
}

std::string run_text(const CheckRun& run) {
  std::string text = shown_command(run.command) + "\n";
  if (run.status < 0) return text + tr("konnte nicht gestartet werden", "could not be started");
  std::string meanings;
  for (const ExitMeaning meaning : run.reading.meanings) {
    if (!meanings.empty()) meanings += "; ";
    meanings += exit_meaning_text(meaning);
  }
  text += tr("Status ", "Exit status ") + std::to_string(run.status) + (meanings.empty() ? "" : ": " + meanings);
  if (!run.last_lines.empty()) text += "\n\n" + run.last_lines;
  return text;
}

}  // namespace

std::string check_action_text(CheckMode mode) {
  return mode == CheckMode::check ? tr("Prüfen", "Check") : tr("Reparieren", "Repair");
}

std::string check_action_tooltip(CheckMode mode, const std::string& fstype, bool mounted) {
  const Filesystem* filesystem = checker_for(fstype);
  if (mode == CheckMode::repair && filesystem && filesystem->repair.empty())
    return tr("Kelvari repariert kein " + name_of(fstype) +
                  ": die Dokumentation von btrfs check selbst rät von „btrfs check --repair“ ab. Prüfen geht.",
              "Kelvari does not repair " + name_of(fstype) +
                  ": the documentation of btrfs check itself warns against \"btrfs check --repair\". Check works.");
  if (mounted)
    return mode == CheckMode::check
               ? tr("Das Dateisystem ist eingehängt. Erst aushängen, dann prüfen.",
                    "The filesystem is mounted. Unmount it first to check it.")
               : tr("Das Dateisystem ist eingehängt. Erst aushängen, dann reparieren.",
                    "The filesystem is mounted. Unmount it first to repair it.");
  return mode == CheckMode::check
             ? tr("Das Dateisystem auf Fehler prüfen, ohne etwas zu ändern",
                  "Check the filesystem for errors without changing anything")
             : tr("Fehler im Dateisystem suchen und beheben", "Find and fix errors in the filesystem");
}

std::string check_window_title(CheckMode mode, const std::string& device) {
  return mode == CheckMode::check ? tr(device + " prüfen", "Check " + device)
                                  : tr(device + " reparieren", "Repair " + device);
}

std::string check_running_text(CheckMode mode, const std::string& device) {
  return mode == CheckMode::check ? tr("Das Dateisystem auf " + device + " wird geprüft …",
                                       "Checking the filesystem on " + device + " …")
                                  : tr("Das Dateisystem auf " + device + " wird repariert …",
                                       "Repairing the filesystem on " + device + " …");
}

RepairQuestion repair_question(const std::string& device, const std::string& fstype) {
  return {tr(name_of(fstype) + "-Dateisystem auf " + device + " reparieren?",
             "Repair the " + name_of(fstype) + " filesystem on " + device + "?"),
          tr("Die Reparatur schreibt auf das Gerät, um die gefundenen Fehler zu beheben. Dateien in beschädigten "
             "Bereichen können dabei verloren gehen. Wichtige Daten vorher sichern.",
             "The repair writes to the device to fix the errors it finds. Files in damaged areas may be lost "
             "on the way. Back up important data first."),
          tr("Reparieren", "Repair")};
}

std::string exit_meaning_text(ExitMeaning meaning) {
  switch (meaning) {
    case ExitMeaning::no_errors:
      return tr("keine Fehler", "no errors");
    case ExitMeaning::errors_corrected:
      return tr("Fehler wurden behoben", "errors were corrected");
    case ExitMeaning::reboot_needed:
      return tr("Fehler wurden behoben, das System sollte neu gestartet werden",
                "errors were corrected, the system should be rebooted");
    case ExitMeaning::errors_left:
      return tr("Fehler wurden nicht behoben", "errors were left uncorrected");
    case ExitMeaning::operational_error:
      return tr("Betriebsfehler des Prüfprogramms", "operational error of the checker");
    case ExitMeaning::usage_error:
      return tr("falscher Aufruf", "usage or syntax error");
    case ExitMeaning::cancelled:
      return tr("abgebrochen", "cancelled on request");
    case ExitMeaning::library_error:
      return tr("Fehler einer gemeinsamen Bibliothek", "shared library error");
    case ExitMeaning::fat_errors:
      return tr("Fehler gefunden (bei der Reparatur: das Dateisystem wurde geändert)",
                "errors were found (when repairing: the filesystem was changed)");
    case ExitMeaning::ntfsfix_done:
      return tr("erfolgreich bearbeitet", "processed successfully");
    case ExitMeaning::ntfsfix_failed:
      return tr("fehlgeschlagen oder es gäbe etwas zu beheben", "failed, or something would have to be corrected");
    case ExitMeaning::btrfs_errors:
      return tr("Fehler gefunden oder das Dateisystem war nicht lesbar", "errors found, or the filesystem could not be read");
    case ExitMeaning::unknown_status:
      return tr("ein Status, den das Programm nicht beschreibt", "a status the tool does not describe");
  }
  return {};
}

std::string check_result_heading(const CheckResult& result) {
  switch (result.problem) {
    case CheckProblem::none:
      break;
    case CheckProblem::unknown_type:
      return tr("Für dieses Dateisystem gibt es keine Prüfung", "There is no check for this filesystem");
    case CheckProblem::repair_not_offered:
      return tr(name_of(result.fstype) + " wird nicht repariert", name_of(result.fstype) + " is not repaired");
    case CheckProblem::mounted:
      return tr("Das Dateisystem ist eingehängt", "The filesystem is mounted");
    case CheckProblem::system_disk:
      return tr("Das Gerät gehört zum laufenden System", "The device belongs to the running system");
    case CheckProblem::changed:
      return tr("Das Gerät hat sich geändert", "The device has changed");
    case CheckProblem::install_failed:
      return tr("Das Prüfprogramm konnte nicht installiert werden", "The checker could not be installed");
    case CheckProblem::not_started:
      return tr("Das Prüfprogramm konnte nicht gestartet werden", "The checker could not be started");
    case CheckProblem::tool_failed:
      return tr("Die Prüfung ist gescheitert", "The check failed");
    case CheckProblem::stopped:
      return tr("Die Prüfung wurde abgebrochen", "The check was stopped");
  }
  switch (result.verdict) {
    case CheckVerdict::clean:
      return tr("Keine Fehler gefunden", "No errors found");
    case CheckVerdict::errors_found:
      return tr("Fehler gefunden", "Errors found");
    case CheckVerdict::errors_repaired:
      return tr("Fehler behoben", "Errors repaired");
    case CheckVerdict::not_repaired:
      return tr("Konnte nicht repariert werden", "Could not be repaired");
  }
  return {};
}

std::string check_result_detail(const CheckResult& result) {
  std::string text;
  switch (result.problem) {
    case CheckProblem::unknown_type:
      return tr("Kelvari prüft ext4, FAT32, exFAT, NTFS und Btrfs, nicht „" + result.fstype + "“.",
                "Kelvari checks ext4, FAT32, exFAT, NTFS and Btrfs, not \"" + result.fstype + "\".");
    case CheckProblem::repair_not_offered:
      return check_action_tooltip(CheckMode::repair, result.fstype, false);
    case CheckProblem::mounted:
      return tr(result.device + " ist unter " + result.mount_point +
                    " eingehängt. Ein eingehängtes Dateisystem wird nicht geprüft: erst aushängen.",
                result.device + " is mounted at " + result.mount_point +
                    ". A mounted filesystem is not checked: unmount it first.");
    case CheckProblem::system_disk:
      return tr(result.device + " liegt auf einer Platte des laufenden Systems und wird hier nicht geprüft.",
                result.device + " lies on a disk of the running system and is not checked here.");
    case CheckProblem::changed:
      return result.found_type.empty()
                 ? tr(result.device + " enthält kein " + name_of(result.fstype) +
                          "-Dateisystem mehr. Die Liste neu laden und noch einmal versuchen.",
                      result.device + " no longer holds a " + name_of(result.fstype) +
                          " filesystem. Reload the list and try again.")
                 : tr(result.device + " enthält jetzt " + result.found_type + " statt " + result.fstype +
                          ". Die Liste neu laden und noch einmal versuchen.",
                      result.device + " now holds " + result.found_type + " instead of " + result.fstype +
                          ". Reload the list and try again.");
    case CheckProblem::install_failed:
      return install_failure_text(result.install);
    case CheckProblem::none:
      if (result.verdict == CheckVerdict::errors_found)
        text = tr("Es wurde nichts geändert.", "Nothing was changed.") +
               (checker_for(result.fstype) && !checker_for(result.fstype)->repair.empty()
                    ? tr(" „Reparieren“ behebt die Fehler.", " \"Repair\" fixes the errors.")
                    : std::string());
      break;
    default:
      break;
  }
  for (const CheckRun& run : result.runs) {
    if (!text.empty()) text += "\n\n";
    text += run_text(run);
  }
  return text;
}

}  // namespace kelvari
