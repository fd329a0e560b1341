/*
 * Turns the results of the label check and of the format into sentences, with no state kept
 * between calls. Each text is put together in German and in English, and tr gives the one in
 * force, so an edit to one wording needs its twin. A failed format goes to format_failure_text,
 * which passes a refusal on to refusal_text, which in turn takes a label's fault from
 * label_problem_text. Running steps and failed steps have separate wordings, in format_step_text
 * and step_name.
 */
#include "format/format_texts.hpp"

#include <glib.h>

#include <cstdio>
#include <memory>

#include "core/sizes.hpp"

#include "core/texts.hpp"
#include "inventory/identity.hpp"

namespace kelvari {

namespace {

// Pads to at least four hex digits: a tab (9) gives U+0009, while 0x1F600 keeps its five digits.
// Even eight digits make ten characters and the terminating null, which fit the buffer.
std::string code_point_text(char32_t code_point) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code_point));
  return text;
}

// "* ? . , ; : / \ | + = < > [ ] \""
std::string spaced(std::string_view characters) {
  std::string text;
  for (const char c : characters) {
    // The space goes before each character but the first, so none leads or trails. This works byte
    // by byte, so a character of several bytes would be torn apart.
    if (!text.empty()) text += ' ';
    text += c;
  }
  return text;
}

// Names the step as a noun phrase, because format_failure_text sets "fehlgeschlagen" or "failed"
// right behind it. The switch has no default, which lets a compiler warn when a new step is not
// handled.
std::string step_name(FormatStep step) {
  switch (step) {
    case FormatStep::check:
      return tr("Prüfen", "checking");
    case FormatStep::install_tools:
      return tr("Installieren der Werkzeuge", "installing the tools");
    case FormatStep::secure_erase:
      return tr("Überschreiben mit Zufallsdaten", "overwriting with random data");
    case FormatStep::partition_table:
      return tr("Schreiben der neuen Partitionstabelle", "writing the new partition table");
    case FormatStep::create_filesystem:
      break;
  }
  return tr("Erstellen des Dateisystems", "creating the filesystem");
}

}  // namespace

std::string label_problem_text(const Filesystem& filesystem, const LabelCheck& check) {
  const std::string name(filesystem.name);
  const LabelRule& rule = filesystem.label;
  // The limit is counted in the rule's own unit, UTF-16 units or bytes; the too_long case below
  // picks the wording that matches.
  const std::string max = std::to_string(rule.max);
  switch (check.problem) {
    case LabelCheck::Problem::none:
      return {};
    case LabelCheck::Problem::character:
      // Tested ahead of the filesystem's own rule, since a control character has no visible form
      // to quote: it is named by its number, a tab as U+0009.
      if (g_unichar_iscntrl(check.code_point))
        return tr("Das Label enthält ein Steuerzeichen (" + code_point_text(check.code_point) +
                      "); ein Label besteht nur aus druckbaren Zeichen.",
                  "The label contains a control character (" + code_point_text(check.code_point) +
                      "); a label holds only printable characters.");
      // Such a rule gets the longer text, which lists the refused punctuation; for other
      // filesystems it is enough to quote the one character.
      if (rule.spelled_in_ascii) {
        const std::string refused = spaced(rule.refused);
        return tr(name + "-Labels können „" + check.character + "“ nicht enthalten. " + name +
                      "-Labels bestehen aus ASCII-Buchstaben, Ziffern, Leerzeichen und Satzzeichen außer " +
                      refused + "; Umlaute werden umschrieben (Ä als AE).",
                  name + " labels cannot hold \"" + check.character + "\". " + name +
                      " labels hold ASCII letters, digits, spaces and punctuation except " + refused +
                      "; umlauts are written out (Ä as AE).");
      }
      return tr(name + "-Labels können „" + check.character + "“ nicht enthalten.",
                name + " labels cannot hold \"" + check.character + "\".");
    case LabelCheck::Problem::leading_space:
      return tr(name + "-Labels dürfen nicht mit einem Leerzeichen beginnen.",
                name + " labels cannot begin with a space.");
    case LabelCheck::Problem::too_long: {
      const std::string length = std::to_string(check.length);
      // An emoji beyond U+FFFF takes two UTF-16 units, so the count can exceed what the user sees:
      // ten letters and one such emoji make 12, too long for a limit of 11.
      if (rule.unit == LabelUnit::utf16_units)
        return tr(name + "-Labels haben höchstens " + max + " Zeichen; dieses hat " + length +
                      " (ein Emoji zählt doppelt).",
                  name + " labels hold at most " + max + " characters; this one has " + length +
                      " (an emoji counts twice).");
      // Any other unit is worded as bytes. In UTF-8 "Müll" has four letters but five bytes, hence
      // the hint about umlauts.
      return tr(name + "-Labels haben höchstens " + max + " Bytes; dieses hat " + length +
                    " (ä, ö, ü und ß belegen je zwei Bytes).",
                name + " labels hold at most " + max + " bytes; this one has " + length +
                    " (ä, ö, ü and ß take two bytes each).");
    }
    // The typed text is the very marker this filesystem uses for an unnamed volume, so stored as a
    // label it would read back as none.
    case LabelCheck::Problem::means_no_label: {
      const std::string reserved(rule.means_no_label);
      return tr("„" + reserved + "“ steht bei " + name + " für ein Laufwerk ohne Label; dafür das Feld leer lassen.",
                "\"" + reserved + "\" is how " + name + " marks a volume without a label; leave the field empty for that.");
    }
  }
  return {};
}

std::string label_written_text(const std::string& written) {
  return tr("Wird geschrieben als: ", "Will be written as: ") + written;
}

AlertText refusal_text(const FormatChoices& choices, const Refusal& refusal) {
  const std::string& device = choices.device;
  // Null when the type is not in the table. Only the label and too_small cases dereference it, so
  // a refusal with either reason must come with a known type; unknown_type shows the raw id
  // instead.
  const Filesystem* filesystem = find_filesystem(choices.type);
  switch (refusal.reason) {
    case Refusal::Reason::none:
      return {};
    case Refusal::Reason::unknown_type:
      return {tr("Unbekanntes Dateisystem", "Unknown filesystem"), choices.type};
    case Refusal::Reason::not_a_block_device:
      return {tr("Kein Laufwerk", "Not a drive"),
              tr(device + " ist kein Blockgerät (mehr). Es wurde nichts verändert.",
                 device + " is no block device (any more). Nothing was changed.")};
    // The detail has the same words as the note under the label field, as both come from
    // label_problem_text.
    case Refusal::Reason::label:
      return {tr("Das Label kann nicht verwendet werden", "The label cannot be used"),
              label_problem_text(*filesystem, refusal.label)};
    case Refusal::Reason::too_small: {
      const std::string name(filesystem->name);
      const std::string has = size_text(refusal.device_bytes);
      // The minimum is taken from the refusal and not worked out here; new_table only decides
      // whether the sentence mentions the partition table.
      const std::string needs = size_text(refusal.needed_bytes);
      return {tr("Laufwerk zu klein", "Device too small"),
              choices.new_table
                  ? tr(device + " hat " + has + "; " + name + " mit neuer Partitionstabelle braucht mindestens " + needs + ".",
                       device + " holds " + has + "; " + name + " with a new partition table needs at least " + needs + ".")
                  : tr(device + " hat " + has + "; " + name + " braucht mindestens " + needs + ".",
                       device + " holds " + has + "; " + name + " needs at least " + needs + ".")};
    }
    case Refusal::Reason::table_on_a_partition:
      return {tr("Keine Partitionstabelle auf einer Partition", "No partition table on a partition"),
              tr(device + " ist eine Partition; eine neue Partitionstabelle gehört auf ein ganzes Laufwerk.",
                 device + " is a partition; a new partition table belongs on a whole disk.")};
  }
  return {};
}

std::string format_progress_title(const std::string& device) {
  return tr("Formatiere ", "Formatting ") + device;
}

std::string format_step_text(const Filesystem& filesystem, const FormatProgress& progress) {
  switch (progress.step) {
    case FormatStep::check:
      return tr("Prüfe…", "Checking…");
    case FormatStep::install_tools:
      // waiting_for_database is looked at in this step alone; in the others it has no effect on
      // the text.
      return install_progress_text(
          progress.waiting_for_database ? InstallProgress::waiting_for_database : InstallProgress::installing,
          filesystem.package);
    case FormatStep::secure_erase:
      // The bar shows how far.
      return tr("Überschreibe mit Zufallsdaten…", "Overwriting with random data…");
    case FormatStep::partition_table:
      return tr("Schreibe neue Partitionstabelle…", "Writing a new partition table…");
    case FormatStep::create_filesystem:
      break;
  }
  const std::string name(filesystem.name);
  return tr("Erstelle Dateisystem (" + name + ")…", "Creating the filesystem (" + name + ")…");
}

AlertText drive_changed_format_text(const std::string& device) {
  return {tr("Warnung", "Warning"), drive_changed_text(device) + " " +
                                        tr("Es wurde nichts formatiert; die Liste ist neu eingelesen.",
                                           "Nothing was formatted; the list has been read again.")};
}

AlertText format_success_text(const FormatChoices& choices, const FormatOutcome& outcome) {
  const Filesystem* filesystem = find_filesystem(choices.type);
  // Falls back to the raw type id, so the message still names something when the table has no such
  // entry.
  const std::string name = filesystem ? std::string(filesystem->name) : choices.type;
  const std::string& device = choices.device;
  // Taken from the outcome and not from the choices, which hold the label as typed.
  const std::string& label = outcome.label;
  // With a new table the device and the formatted partition are two different nodes, such as
  // /dev/sdb and /dev/sdb1, so the sentence names both; otherwise the device itself was formatted.
  std::string detail =
      choices.new_table
          ? (label.empty() ? tr(device + " hat eine neue GPT-Partitionstabelle; die Partition " + outcome.target +
                                    " ist als " + name + " formatiert, ohne Label.",
                                device + " has a new GPT partition table; its partition " + outcome.target +
                                    " is formatted as " + name + ", without a label.")
                           : tr(device + " hat eine neue GPT-Partitionstabelle; die Partition " + outcome.target +
                                    " ist als " + name + " formatiert, mit dem Label „" + label + "“.",
                                device + " has a new GPT partition table; its partition " + outcome.target +
                                    " is formatted as " + name + " with the label \"" + label + "\"."))
          : (label.empty() ? tr(device + " ist jetzt als " + name + " formatiert, ohne Label.",
                                device + " is now formatted as " + name + ", without a label.")
                           : tr(device + " ist jetzt als " + name + " formatiert, mit dem Label „" + label + "“.",
                                device + " is now formatted as " + name + " with the label \"" + label + "\"."));
  // Both wordings begin with a space because they follow a finished sentence.
  if (choices.secure_erase)
    detail += tr(" Vorher wurde es ganz mit Zufallsdaten überschrieben.", " It was overwritten with random data first.");
  return {tr("Formatieren abgeschlossen", "Format complete"), detail};
}

AlertText format_failure_text(const FormatChoices& choices, const FormatOutcome& outcome) {
  // The tests from here on run from the most specific cause to the general one, and each relies on
  // those before it having returned. A refusal comes first, as it has its own heading and reason.
  if (outcome.refusal) return refusal_text(choices, outcome.refusal);
  const std::string heading = tr("Formatieren fehlgeschlagen", "Format failed");
  const std::string& device = choices.device;
  // Still at the check without a refusal: the format ended before any step that changes the
  // device.
  if (outcome.step == FormatStep::check)
    return {heading, tr(device + ": das Formatieren konnte nicht beginnen. Es wurde nichts gelöscht.",
                        device + ": the format could not be started. Nothing was erased.")};
  const std::string step = step_name(outcome.step);
  // Installing comes before anything is erased, so the text can say so; the reason for the failure
  // follows after a blank line.
  if (outcome.step == FormatStep::install_tools)
    return {heading, tr(device + ": " + step + " fehlgeschlagen. Es wurde nichts gelöscht.",
                        device + ": " + step + " failed. Nothing was erased.") +
                         "\n\n" + install_failure_text(outcome.install)};
  // No tool to blame means that the awaited partition never appeared. This has to precede the
  // texts below, which put the tool's name in brackets.
  if (outcome.tool.empty())
    return {heading, tr(device + ": " + step + " fehlgeschlagen: die Partition " + outcome.target + " ist nicht erschienen.",
                        device + ": " + step + " failed: the partition " + outcome.target + " did not appear.")};
  const std::string status = std::to_string(outcome.status);
  // A negative status stands for a tool that never started, so its number is not shown; zero or
  // more is given as the exit status, for example 1 as "exit status 1".
  std::string detail =
      outcome.status < 0
          ? tr(device + ": " + step + " fehlgeschlagen (" + outcome.tool + " konnte nicht gestartet werden).",
               device + ": " + step + " failed (" + outcome.tool + " could not be started).")
          : tr(device + ": " + step + " fehlgeschlagen (" + outcome.tool + ", Status " + status + ").",
               device + ": " + step + " failed (" + outcome.tool + ", exit status " + status + ").");
  // Tested so that a tool that printed nothing leaves no blank lines at the end.
  if (!outcome.message.empty()) detail += "\n\n" + outcome.message;
  return {heading, detail};
}

}  // namespace kelvari
