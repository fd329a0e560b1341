/*
 * Builds the words of the partition actions from the arguments given and keeps no text between
 * calls, so a window that asks again after a language switch gets the new language. Texts go to
 * tr() in pairs, German first and English second, with names inserted into both because the word
 * order differs. The functions that take an action switch over it; the question functions return a
 * Confirmation made of heading, detail and the confirming button's words, in that order. Their
 * details expect a drive already put into words by drive_named().
 */
#include "pages/partition_action_texts.hpp"

#include "core/sizes.hpp"
#include "core/texts.hpp"

namespace kelvari {

namespace {

// German opens a quotation low and closes it high, English uses a raised pair, so the marks change
// with the language and not just the words.
std::string quoted(const std::string& text) { return tr("„" + text + "“", "“" + text + "”"); }

}  // namespace

std::string partition_action_label(PartitionAction action) {
  // No default label: a compiler that checks switches over enums can then report an action added
  // later without a text here. The return after the switch covers a value outside the listed cases
  // with an empty string.
  switch (action) {
    case PartitionAction::new_partition: return tr("Neue Partition…", "New Partition…");
    case PartitionAction::delete_partition: return tr("Partition löschen", "Delete Partition");
    case PartitionAction::new_table: return tr("Neue Partitionstabelle…", "New Partition Table…");
    case PartitionAction::restore: return tr("Wieder als normales Laufwerk einrichten", "Make a Normal Drive Again");
    case PartitionAction::void_layout: return tr("Für die Installation von Void vorbereiten…", "Prepare for Installing Void…");
  }
  return {};
}

std::string partition_action_tooltip(PartitionAction action) {
  switch (action) {
    case PartitionAction::new_partition:
      return tr("Legt im freien Bereich eine Partition an; die anderen bleiben, wie sie sind.",
                "Creates a partition in the free space; the others stay as they are.");
    case PartitionAction::delete_partition:
      return tr("Löscht die Partition aus der Tabelle; alle Daten darauf gehen verloren.",
                "Deletes the partition from the table; all data on it is lost.");
    case PartitionAction::new_table:
      return tr("Schreibt eine leere Partitionstabelle (GPT oder MBR); alles auf dem Laufwerk geht verloren.",
                "Writes an empty partition table (GPT or MBR); everything on the drive is lost.");
    case PartitionAction::restore:
      return tr("Löscht alles, auch ein darauf geschriebenes Abbild, und legt eine Partition über das ganze Laufwerk an.",
                "Erases everything, a written image too, and makes one partition over the whole drive.");
    case PartitionAction::void_layout:
      return tr("Legt die Partitionen an, die der void-installer erwartet; alles auf dem Laufwerk geht verloren.",
                "Creates the partitions void-installer expects; everything on the drive is lost.");
  }
  return {};
}

// mounted names one thing that is in use, while drive stands in the advice because everything
// mounted from that drive has to go, not just the one named.
std::string mounted_reason_text(const std::string& mounted, const std::string& drive) {
  return tr(mounted + " ist eingehängt: Hängen Sie zuerst aus, was von " + drive + " eingehängt ist.",
            mounted + " is mounted: first unmount what of " + drive + " is mounted.");
}

std::string extended_reason_text() {
  return tr("Dieser freie Bereich liegt in einer erweiterten Partition; dort legt dieses Programm keine Partition an.",
            "This free space lies inside an extended partition, where this program makes no partition.");
}

// The MBR's table has room for four entries, so a fifth partition cannot be added beside four
// primary ones.
std::string mbr_full_reason_text() {
  return tr("Der MBR hat schon vier primäre Partitionen.", "The MBR has four primary partitions already.");
}

std::string gpt_full_reason_text() { return tr("Alle Einträge der GPT sind belegt.", "Every entry of the GPT is in use."); }

std::string foreign_table_reason_text() {
  return tr("Die Partitionstabelle ist weder eine GPT noch ein MBR; dieses Programm ändert sie nicht.",
            "The partition table is neither a GPT nor an MBR; this program does not change it.");
}

std::string drive_named(const std::string& node, const DeviceIdentity& identity) {
  // An empty model leaves out the comma as well: with a size shown as 58.6 GiB, /dev/sdb becomes
  // "/dev/sdb (58.6 GiB)".
  std::string what = identity.model.empty() ? "" : identity.model + ", ";
  return node + " (" + what + size_text(identity.size_bytes) + ")";
}

std::string drive_gone_heading() { return tr("Laufwerk nicht gefunden", "Drive not found"); }

std::string drive_gone_text(const std::string& node) {
  // Each version brings its own leading space, which parts it from the text of
  // drive_changed_text() before it.
  return drive_changed_text(node) + tr(" Es wurde nichts geändert; die Liste wird neu gelesen.",
                                       " Nothing was changed; the list is read again.");
}

// size is in bytes, and size_text() makes it readable. An empty filesystem goes to
// filesystem_text() too, since the dialog uses an empty id for a partition without one.
Confirmation new_partition_question(const std::string& named, std::uint64_t size, const std::string& filesystem) {
  return {tr("Neue Partition anlegen?", "Create a new partition?"),
          tr("Auf " + named + " wird im freien Bereich eine Partition mit " + size_text(size) + " angelegt (" +
                 filesystem_text(filesystem) + "). Die anderen Partitionen bleiben, wie sie sind.",
             "A partition of " + size_text(size) + " is created in the free space of " + named + " (" +
                 filesystem_text(filesystem) + "). The other partitions stay as they are."),
          tr("Partition anlegen", "Create Partition")};
}

// lines decides three things: whether the detail quotes /etc/fstab, singular or plural wording,
// and the verb on the button. With two lines the text says "These lines of /etc/fstab name it:",
// shows them one below the other and offers "Delete and Remove the Lines"; with none it ends after
// the data warning and offers "Delete Partition".
Confirmation delete_partition_question(const std::string& partition, const std::string& named,
                                       const std::vector<std::string>& lines) {
  std::string detail = tr("Die Partition " + partition + " auf " + named + " wird gelöscht; alle Daten darauf gehen verloren.",
                          "The partition " + partition + " on " + named + " is deleted; all data on it is lost.");
  if (!lines.empty())
    detail += tr(lines.size() == 1 ? "\n\nDiese Zeile in /etc/fstab nennt sie:\n\n" : "\n\nDiese Zeilen in /etc/fstab nennen sie:\n\n",
                 lines.size() == 1 ? "\n\nThis line of /etc/fstab names it:\n\n" : "\n\nThese lines of /etc/fstab name it:\n\n") +
              joined(lines, "\n");
  // The verb must match what the caller does on confirmation: PartitionActions::delete_partition()
  // removes the lines when this button is pressed with lines present, and offers
  // delete_only_text() as the other choice.
  return {tr("Partition " + partition + " löschen?", "Delete partition " + partition + "?"), detail,
          lines.empty() ? tr("Partition löschen", "Delete Partition")
                        : tr("Löschen und Zeilen entfernen", "Delete and Remove the Lines")};
}

std::string delete_only_text() { return tr("Nur die Partition löschen", "Delete the Partition Only"); }

Confirmation new_table_question(const std::string& named, TableType type) {
  return {tr("Neue Partitionstabelle schreiben?", "Write a new partition table?"),
          tr(named + " bekommt eine leere " + table_type_text(type) + "; alle Partitionen und alle Daten darauf gehen "
                     "verloren.",
             named + " gets an empty " + table_type_text(type) + "; every partition and all data on it are lost."),
          tr("Tabelle schreiben", "Write Table")};
}

// Names the result as well as the loss. Table type, filesystem and label are those the request
// will carry, so the caller must give the same values to both.
Confirmation restore_question(const std::string& named, TableType type, const std::string& filesystem,
                              const std::string& label) {
  return {tr("Laufwerk wieder einrichten?", "Set the drive up again?"),
          tr("Alles auf " + named + " wird gelöscht, auch ein darauf geschriebenes Abbild. Danach hat es eine " +
                 table_type_text(type) + " mit einer Partition über das ganze Laufwerk (" + filesystem_text(filesystem) +
                 ", Bezeichnung " + quoted(label) + ").",
             "Everything on " + named + " is erased, a written image too. Then it has an " + table_type_text(type) +
                 " with one partition over the whole drive (" + filesystem_text(filesystem) + ", label " +
                 quoted(label) + ")."),
          tr("Alles löschen und einrichten", "Erase All and Set Up")};
}

// Builds the list of partitions first and places it in the sentence afterwards. For UEFI with swap
// it reads "an EFI system partition, swap of … and the root partition (…)"; for BIOS without swap,
// "a BIOS boot partition and the root partition (…)".
Confirmation void_layout_question(const std::string& named, Firmware firmware, std::uint64_t swap_bytes,
                                  const std::string& root_filesystem) {
  std::string parts = firmware == Firmware::uefi ? tr("eine EFI-Systempartition", "an EFI system partition")
                                                 : tr("eine BIOS-Boot-Partition", "a BIOS boot partition");
  // Zero bytes means no swap partition, so the phrase is left out instead of naming a size of
  // zero.
  if (swap_bytes) parts += tr(", Swap mit ", ", swap of ") + size_text(swap_bytes);
  parts += tr(" und die Wurzelpartition (", " and the root partition (") + filesystem_text(root_filesystem) + ")";
  return {tr("Laufwerk für Void vorbereiten?", "Prepare the drive for Void?"),
          tr("Alles auf " + named + " wird gelöscht. Danach trägt es eine GPT mit " + parts + ".",
             "Everything on " + named + " is erased. Then it holds a GPT with " + parts + "."),
          tr("Alles löschen und vorbereiten", "Erase All and Prepare")};
}

std::string partition_dialog_title(PartitionAction action, const std::string& drive) {
  switch (action) {
    case PartitionAction::new_partition: return tr("Neue Partition auf " + drive, "New Partition on " + drive);
    case PartitionAction::new_table: return tr("Neue Partitionstabelle für " + drive, "New Partition Table for " + drive);
    case PartitionAction::restore: return tr(drive + " wieder einrichten", "Set Up " + drive + " Again");
    case PartitionAction::void_layout: return tr(drive + " für Void vorbereiten", "Prepare " + drive + " for Void");
    // Deleting has no dialog of its own, only a question, so it leaves the switch and gets the
    // action's plain label.
    case PartitionAction::delete_partition: break;
  }
  return partition_action_label(action);
}

std::string partition_dialog_intro(PartitionAction action, const std::string& drive) {
  switch (action) {
    case PartitionAction::new_partition:
      return tr("Die neue Partition kommt in den freien Bereich; die anderen bleiben, wie sie sind.",
                "The new partition goes into the free space; the others stay as they are.");
    case PartitionAction::new_table:
      return tr("Alle Partitionen auf " + drive + " und alle Daten darauf gehen verloren.",
                "Every partition on " + drive + " and all data on it are lost.");
    case PartitionAction::restore:
      return tr("Alles auf " + drive + " wird gelöscht, auch ein darauf geschriebenes Abbild; danach hat es eine "
                "Partition über das ganze Laufwerk, die jedes System liest.",
                "Everything on " + drive + " is erased, a written image too; then it has one partition over the whole "
                "drive, which every system reads.");
    case PartitionAction::void_layout:
      return tr("Alles auf " + drive + " wird gelöscht; danach trägt es die Partitionen, die der void-installer "
                "erwartet.",
                "Everything on " + drive + " is erased; then it holds the partitions void-installer expects.");
    // Without a dialog there is nothing to introduce, so deletion leaves the switch for the empty
    // string.
    case PartitionAction::delete_partition: break;
  }
  return {};
}

// The underscore stands before the letter GTK uses as the mnemonic, and that letter differs
// between the languages, so a changed word needs its underscore placed anew. The ellipsis tells
// that a question still follows.
std::string partition_dialog_button(PartitionAction action) {
  switch (action) {
    case PartitionAction::new_partition: return tr("_Anlegen…", "C_reate…");
    case PartitionAction::new_table: return tr("Tabelle _schreiben…", "_Write Table…");
    case PartitionAction::restore: return tr("_Einrichten…", "_Set Up…");
    case PartitionAction::void_layout: return tr("_Vorbereiten…", "_Prepare…");
    case PartitionAction::delete_partition: break;
  }
  return {};
}

std::string partition_cancel_text() { return tr("_Abbrechen", "_Cancel"); }

// Both numbers are bytes; start is the offset on the drive where the range begins.
std::string free_range_text(std::uint64_t size, std::uint64_t start) {
  return tr("Freier Bereich: " + size_text(size) + " ab " + size_text(start),
            "Free space: " + size_text(size) + " from " + size_text(start));
}

std::string all_free_space_text() { return tr("Den ganzen freien _Bereich nutzen", "Use all free _space"); }
std::string size_mib_text() { return tr("_Größe in MiB:", "Si_ze in MiB:"); }
std::string filesystem_field_text() { return tr("_Dateisystem:", "_Filesystem:"); }
// This entry stands beside filesystem names in the drop-down and is not a field title, so it has
// no underscore or colon.
std::string no_filesystem_text() { return tr("Kein Dateisystem", "No filesystem"); }
std::string label_field_text() { return tr("_Bezeichnung (Label):", "_Label:"); }
std::string table_field_text() { return tr("_Partitionstabelle:", "_Partition table:"); }
std::string firmware_field_text() { return tr("_Start über:", "_Boots with:"); }

std::string firmware_choice_text(Firmware firmware) {
  return firmware == Firmware::uefi ? tr("UEFI", "UEFI") : tr("BIOS (Legacy)", "BIOS (legacy)");
}

std::string swap_check_text() { return tr("Aus_lagerungspartition (Swap)", "S_wap partition"); }
std::string root_filesystem_field_text() { return tr("_Wurzeldateisystem:", "_Root filesystem:"); }

// target is what the change is reported against: PartitionActions gives the partition's node for a
// deletion and the drive's node for the other actions.
std::string partition_progress_title(PartitionAction action, const std::string& target) {
  switch (action) {
    case PartitionAction::new_partition: return tr("Neue Partition auf " + target, "New partition on " + target);
    case PartitionAction::delete_partition: return tr(target + " wird gelöscht", "Deleting " + target);
    case PartitionAction::new_table: return tr("Neue Partitionstabelle für " + target, "New partition table for " + target);
    case PartitionAction::restore: return tr(target + " wird eingerichtet", "Setting up " + target);
    case PartitionAction::void_layout: return tr(target + " wird für Void vorbereitet", "Preparing " + target + " for Void");
  }
  return {};
}

}  // namespace kelvari
