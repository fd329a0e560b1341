/*
 * Words the mount options form and the outcome of saving it, in German and English. Helpers in the
 * unnamed namespace make the pieces (quoted and escaped options, octal masks, permission strings,
 * account lists), and the functions after them join these into labels, tooltips, reasons for a
 * refusal and reports. Texts for logged steps are returned as callables, so their wording is made
 * when they are called and they carry copies of what they need. For a finished edit,
 * edit_succeeded, edit_heading and edit_detail each read the same EditResult. Nothing here changes
 * a file or a mount, and no state is kept between calls.
 */
#include "mount/mount_options_texts.hpp"

#include <cstdio>
#include <cstring>

#include "mount/edit_entry.hpp"

namespace kelvari {

namespace {

// German quotes open low and close high, English ones open and close high, so each language gets
// its own pair. The text goes in as it is; typed text passes through shown first.
std::string quoted(const std::string& text) { return tr("„" + text + "“", "“" + text + "”"); }

// An option as it can be shown: control characters as escapes, so a line feed does not break the
// sentence and a NUL does not end it.
std::string shown(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // Plain char may be signed. Without the cast, the bytes of an umlaut in UTF-8 (0x80 and above)
    // could be negative, pass the test for less than 0x20 and come out as escapes; as unsigned
    // bytes they are copied unchanged.
    const auto byte = static_cast<unsigned char>(c);
    // The characters with a short escape are tested before the range below, which would catch them
    // too: a tab would otherwise read \x09 instead of \t.
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c == '\0') out += "\\0";
    else if (byte < 0x20 || byte == 0x7f) {
      // The longest result is four characters and the closing NUL, such as \x1b for the byte 0x1b,
      // so eight bytes hold it.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

// Keeps the nine permission bits and pads to four digits, the usual way to write a mask: 0022
// gives "0022", where plain %o would give "22". With the bits above 0777 cut off, the text is
// exactly four digits and its NUL, which fits the buffer.
std::string octal(mode_t mask) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mask & 0777));
  return text;
}

// rw-r--r-- for the permissions a mask leaves.
std::string permissions(mode_t mask, bool folder) {
  const mode_t mode = (folder ? 0777 : 0666) & ~mask;
  std::string text;
  // Takes three bits at a time: shift 6 is the owner, 3 the group, 0 everyone else. A folder with
  // dmask 0022 has mode 0777 & ~0022 = 0755, so the rounds see 7, 5 and 5 and the text becomes
  // rwxr-xr-x.
  for (int shift = 6; shift >= 0; shift -= 3) {
    text += (mode >> shift) & 4 ? 'r' : '-';
    text += (mode >> shift) & 2 ? 'w' : '-';
    text += (mode >> shift) & 1 ? 'x' : '-';
  }
  return text;
}

// Names a control as the form labels it, so that a refusal can point to it. Where the label can be
// used as it stands, its own function is called and the two cannot drift apart; the owner and the
// subvolume are spelled out here because their labels end in a colon. A changed label for those
// two must be changed here as well.
std::string control_name(OptionControl control) {
  switch (control) {
    case OptionControl::read_only:
      return read_only_text();
    case OptionControl::at_boot:
      return at_boot_text();
    case OptionControl::owner:
      return tr("Besitzer", "Owner");
    case OptionControl::compress:
      return compress_text();
    case OptionControl::subvolume:
      return tr("Teilvolume", "Subvolume");
  }
  // Reached only for a value outside the enumerators. The switch has no default on purpose of
  // coverage: a compiler that checks enum switches can then point out an enumerator added later
  // without a text.
  return {};
}

// The separator goes before each name but the first: "uid=1000" and "gid=1000" give "uid=1000,
// gid=1000". An empty list gives an empty text.
std::string names(const std::vector<std::string>& list) {
  std::string text;
  for (const auto& name : list) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// The full sentences for edit_detail; top_folder_meaning has the short form for the logged step.
// On a failure this one only points to the details, since the system's reason for the failed chown
// is worded there.
std::string top_folder_text(TopFolder outcome, const Account& owner) {
  switch (outcome) {
    case TopFolder::given:
      return tr("Der oberste Ordner gehört jetzt " + account_text(owner) + ".",
                "The top folder now belongs to " + account_text(owner) + ".");
    case TopFolder::not_empty:
      return tr("Der oberste Ordner bleibt, wem er gehört: das Dateisystem enthält schon Dateien.",
                "The top folder keeps its owner: the filesystem holds files already.");
    case TopFolder::failed:
      return tr("Der oberste Ordner konnte " + account_text(owner) + " nicht gegeben werden (siehe Details).",
                "The top folder could not be given to " + account_text(owner) + " (see Details).");
  }
  return {};
}

}  // namespace

std::string options_button_text() { return tr("Optionen…", "Options…"); }
std::string edit_options_button_text() { return tr("Optionen bearbeiten…", "Edit Options…"); }

// An empty chosen_line stands for options left at their defaults, so the tooltip says what the
// form offers; otherwise it shows the line that will be written.
std::string options_button_tooltip(const std::string& chosen_line) {
  if (chosen_line.empty())
    return tr("Die Standardoptionen; hier ansehen und ändern: wem das Laufwerk gehört, nur lesen, beim Start einhängen "
              "und weitere, mit der Zeile für /etc/fstab",
              "The default options; see and change them here: who owns the drive, read-only, mount at boot and "
              "more, with the line for /etc/fstab");
  return tr("Schreibt in /etc/fstab: " + chosen_line, "Writes to /etc/fstab: " + chosen_line);
}

std::string options_window_title(const std::string& device) {
  return tr("Einhängeoptionen – " + device, "Mount Options – " + device);
}

std::string options_heading(const std::string& device, const std::string& type) {
  return tr("Wie " + device + " (" + type + ") eingehängt wird", "How " + device + " (" + type + ") is mounted");
}

// The number stands in when the name is empty. That happens for a uid the account database does
// not know, and for an owner read back by parse_options, since the options field holds only
// numbers: uid 1000 then reads "user 1000".
std::string account_text(const Account& account) {
  if (!account.name.empty()) return account.name;
  return tr("Benutzer " + std::to_string(account.uid), "user " + std::to_string(account.uid));
}

// Only the top folder has its own wording, because there a single action is offered and not a
// lasting property of every file. Every other value, OwnerWay::none included, gets the "Owned by"
// text.
std::string owner_text(OwnerWay way, const Account& owner) {
  if (way == OwnerWay::top_folder)
    return tr("Obersten Ordner " + account_text(owner) + " geben", "Give " + account_text(owner) + " the top folder");
  return tr("Gehört " + account_text(owner), "Owned by " + account_text(owner));
}

// Explains what the owner choice does for the kind of filesystem. The masks count only for drives
// whose owner comes from the options; for the top folder they are ignored, since ext4 and Btrfs
// keep owners and permissions on disk.
std::string owner_tooltip(OwnerWay way, const Account& owner, mode_t fmask, mode_t dmask) {
  const std::string who = account_text(owner);
  if (way == OwnerWay::top_folder)
    return tr("ext4 und Btrfs merken sich die Besitzer selbst. Nach dem Einhängen bekommt " + who +
                  " den obersten Ordner (chown), solange das Dateisystem außer lost+found leer ist; "
                  "ein Dateisystem mit Dateien bleibt, wie es ist.",
              "ext4 and Btrfs keep owners themselves. After the mount, " + who +
                  " is given the top folder (chown) while the filesystem holds nothing but lost+found; "
                  "one with files stays as it is.");
  // Written for reading, with a blank after each comma, and not as the field of the line, which
  // options_field makes. Uid and gid 1000 with the default masks give "uid=1000, gid=1000,
  // fmask=0133, dmask=0022", and the sentence below then names rw-r--r-- for files and rwxr-xr-x
  // for folders.
  const std::string options = "uid=" + std::to_string(owner.uid) + ", gid=" + std::to_string(owner.gid) +
                              ", fmask=" + octal(fmask) + ", dmask=" + octal(dmask);
  return tr("FAT32, exFAT und NTFS kennen keine Besitzer: ohne diese Optionen gehört alles root, und " + who +
                " kann nichts schreiben. Mit ihnen gehört jede Datei " + who + " (Dateien " + permissions(fmask, false) +
                ", Ordner " + permissions(dmask, true) + "): " + options + ".",
            "FAT32, exFAT and NTFS have no owners: without these options everything belongs to root, and " + who +
                " cannot write. With them every file belongs to " + who + " (files " + permissions(fmask, false) +
                ", folders " + permissions(dmask, true) + "): " + options + ".");
}

// Why the top folder cannot be handed over. The text for a mounted filesystem claims that it holds
// files, so it fits only after the folder has been found not empty.
std::string top_folder_unavailable_text(bool mounted) {
  return mounted ? tr("Das Dateisystem enthält schon Dateien: sein oberster Ordner bleibt, wem er gehört.",
                      "The filesystem holds files already: its top folder keeps its owner.")
                 : tr("Nur ein eingehängtes Dateisystem kann seinen obersten Ordner übergeben.",
                      "Only a mounted filesystem can hand over its top folder.");
}

std::string owner_choice_text() { return tr("Besitzer:", "Owner:"); }
std::string read_only_text() { return tr("Nur lesen", "Read-only"); }
std::string read_only_tooltip() {
  return tr("ro: auf dem Laufwerk wird nichts geändert.", "ro: nothing on the drive is changed.");
}
std::string at_boot_text() { return tr("Beim Start einhängen", "Mount at boot"); }

std::string at_boot_tooltip(bool nofail) {
  // Ends in a blank because one of the two nofail sentences is always appended to it.
  const std::string off = tr("Ohne Haken steht noauto in der Zeile: das System hängt das Laufwerk beim Start nicht ein. ",
                             "Cleared, the line says noauto: the system does not mount the drive at boot. ");
  // No nofail means the drive of the running system, and the text gives that as the reason. A
  // caller that passes false for another drive would tell the user something untrue.
  if (!nofail)
    return off + tr("Dieses Laufwerk trägt das laufende System: seine Zeile bekommt kein nofail, denn ohne das "
                    "Laufwerk kann das System nicht starten.",
                    "The running system lives on this drive: its line gets no nofail, since the system cannot start "
                    "without it.");
  return off + tr("nofail bleibt in jedem Fall: fehlt das Laufwerk beim Start, startet das System trotzdem, statt in "
                  "der Notfall-Shell anzuhalten.",
                  "nofail stays either way: when the drive is missing at boot, the system still starts instead of "
                  "stopping in the emergency shell.");
}

std::string compress_text() { return tr("Komprimieren (zstd)", "Compress (zstd)"); }
std::string compress_tooltip() {
  return tr("compress=zstd: Btrfs komprimiert, was neu geschrieben wird; vorhandene Dateien bleiben, wie sie sind.",
            "compress=zstd: Btrfs compresses what is written from now on; existing files stay as they are.");
}
std::string subvolume_text() { return tr("Teilvolume:", "Subvolume:"); }
// The entry that stands for an empty MountOptions::subvolume: no subvol= is written and Btrfs
// mounts its default subvolume.
std::string top_level_text() { return tr("Standard (kein subvol=)", "Default (no subvol=)"); }
std::string subvolumes_unread_text() {
  return tr("Die Teilvolumes konnten nicht gelesen werden (siehe Details).",
            "The subvolumes could not be read (see Details).");
}
std::string expert_text() { return tr("Weitere Optionen:", "Further options:"); }
std::string expert_tooltip() {
  return tr("Durch Kommas getrennt, wie in /etc/fstab, zum Beispiel errors=remount-ro oder x-gvfs-show. Abgelehnt "
            "wird, was die Zeile brechen oder ein anderes Gerät einhängen würde.",
            "Separated by commas, as in /etc/fstab, for example errors=remount-ro or x-gvfs-show. Refused is what "
            "would break the line or mount another device.");
}

// Goes by the exact type mount is given, not by the filesystem family, because the note is about
// which driver does the work. An empty text means there is nothing to note, as for ext4, Btrfs or
// the kernel's own exfat.
std::string driver_note(const std::string& type) {
  if (type == "ntfs3")
    return tr("NTFS wird vom Treiber ntfs3 des Kernels eingehängt; dafür ist kein Paket nötig.",
              "NTFS is mounted by the kernel's ntfs3 driver; it needs no package.");
  if (type == "ntfs-3g" || type == "lowntfs-3g")
    return tr("NTFS wird von ntfs-3g eingehängt (FUSE, Paket ntfs-3g): der Kernel hat keinen ntfs3-Treiber.",
              "NTFS is mounted by ntfs-3g (FUSE, package ntfs-3g): the kernel has no ntfs3 driver.");
  if (type == "exfat-fuse")
    return tr("exFAT wird von exfat-fuse eingehängt (FUSE, Paket fuse-exfat): der Kernel hat keinen exFAT-Treiber.",
              "exFAT is mounted by exfat-fuse (FUSE, package fuse-exfat): the kernel has no exFAT driver.");
  return {};
}

// The two wordings follow the order of the work: an edit replaces a line that is already there,
// while a new entry is mounted first and its line appended after that.
std::string line_label(bool edit) {
  return edit ? tr("Diese Zeile ersetzt die bisherige in /etc/fstab:", "This line replaces the current one in /etc/fstab:")
              : tr("Diese Zeile kommt nach dem Einhängen in /etc/fstab:", "This line goes into /etc/fstab after the mount:");
}

std::string reading_text() { return tr("Wird gelesen…", "Reading…"); }
std::string saving_text() { return tr("Wird gespeichert…", "Saving…"); }
std::string no_line_text() {
  return tr("Keine Zeile in /etc/fstab nennt dieses Gerät mehr.", "No line of /etc/fstab names this device any more.");
}
std::string cancel_text() { return tr("Abbrechen", "Cancel"); }
std::string accept_text(bool edit) { return edit ? tr("Speichern", "Save") : tr("OK", "OK"); }

std::string option_problem_text(const OptionProblem& problem) {
  // The option may hold the very character it is refused for, so it is escaped before it is
  // quoted: an option with a line feed between a and b appears as a\nb on one line, and a NUL
  // shows as \0 instead of cutting the sentence short.
  const std::string what = quoted(shown(problem.option));
  switch (problem.fault) {
    case OptionFault::line_break:
      return tr(what + " enthält einen Zeilenumbruch: eine Zeile von /etc/fstab kann keinen enthalten.",
                what + " holds a line break: a line of /etc/fstab cannot hold one.");
    case OptionFault::nul:
      return tr(what + " enthält ein NUL-Zeichen: jedes Programm läse die Zeile dort als zu Ende.",
                what + " holds a NUL character: every program would read the line as ending there.");
    case OptionFault::control:
      return tr(what + " enthält ein Steuerzeichen; keine Einhängeoption braucht eines.",
                what + " holds a control character; no mount option needs one.");
    case OptionFault::hash:
      return tr(what + " enthält #: andere Leser von /etc/fstab nehmen es für den Anfang eines Kommentars.",
                what + " holds a #: other readers of /etc/fstab take it for the start of a comment.");
    case OptionFault::backslash:
      // The doubled backslash is C++ spelling; the user reads \040, which is how fstab writes a
      // blank inside a field.
      return tr(what + " enthält einen Backslash: libmount läse ihn als Anfang einer Ersatzdarstellung wie \\040.",
                what + " holds a backslash: libmount would read it as the start of an escape such as \\040.");
    case OptionFault::quote:
      return tr(what + " enthält ein Anführungszeichen: libmount liest Anführungszeichen als Klammer um einen Wert "
                       "und lässt ein offenes mit allem danach fallen.",
                what + " holds a quote: libmount reads quotes as enclosing a value and drops an unclosed one with "
                       "everything after it.");
    // Here the problem's option is the name of the subvolume and not an option, so the sentence
    // says so first.
    case OptionFault::comma_in_value:
      return tr("Das Teilvolume " + what + " enthält ein Komma, das die Optionen dort trennen würde.",
                "The subvolume " + what + " holds a comma, which would split the options there.");
    case OptionFault::other_device:
      return tr(what + " ließe mount ein anderes Gerät, eine andere Datei oder ein anderes Programm verwenden als das "
                       "dieser Zeile; Kelvari schreibt es nicht.",
                what + " would make mount use another device, file or program than this line's; Kelvari does not "
                       "write it.");
    case OptionFault::mount_kind:
      return tr(what + " macht aus der Zeile eine andere Art des Einhängens; sie hinge dieses Dateisystem nicht mehr ein.",
                what + " turns the line into another kind of mount; it would no longer mount this filesystem.");
    // The only fault for which problem.control means anything. With the others it may just hold
    // its default, read_only, and must not be shown.
    case OptionFault::set_by_control:
      return tr(what + " stellt " + quoted(control_name(problem.control)) + " ein; bitte dort wählen.",
                what + " is set by " + quoted(control_name(problem.control)) + "; please choose it there.");
    case OptionFault::libmount:
      return tr("libmount liest die Optionen " + what + " nicht so zurück, wie sie geschrieben würden.",
                "libmount does not read the options " + what + " back as they would be written.");
  }
  return {};
}

// Returns a callable and not a finished string, so tr runs when the text is asked for and not when
// the step is made. The other step titles and meanings below work the same way.
Text subvolume_mount_step() {
  return [] { return tr("Die oberste Ebene nur lesend einhängen, um die Teilvolumes zu lesen",
                        "Mount the top level read-only to read the subvolumes"); };
}
Text subvolume_list_step() { return [] { return tr("Die Teilvolumes auflisten", "List the subvolumes"); }; }
Text subvolume_umount_step() { return [] { return tr("Wieder aushängen", "Unmount again"); }; }
Text remount_step() { return [] { return tr("Mit den neuen Optionen neu einhängen", "Remount with the new options"); }; }
Text remount_back_step() {
  return [] { return tr("Wieder mit den alten Optionen einhängen", "Remount with the old options again"); };
}
Text trial_mount_step() {
  return [] { return tr("Mit den neuen Optionen auf Probe einhängen", "Mount with the new options on trial"); };
}
Text trial_umount_step() { return [] { return tr("Die Probe wieder aushängen", "Unmount the trial again"); }; }
Text rewrite_step() { return [] { return tr("Die Zeile in /etc/fstab ersetzen", "Replace the line in /etc/fstab"); }; }

// The meaning shown beside the rewrite step. Every outcome but done tells the user that the file
// was left as it was, so a new LineEdit value that can leave a changed file needs a wording of its
// own.
Text rewrite_meaning(LineEdit edit) {
  return [edit] {
    switch (edit) {
      case LineEdit::done:
        return tr("1 Zeile ersetzt, jedes andere Byte unverändert", "1 line replaced, every other byte unchanged");
      case LineEdit::not_found:
        return tr("Die Zeile steht nicht mehr in der Datei; nichts geschrieben",
                  "The line is no longer in the file; nothing written");
      case LineEdit::refused:
        return tr("Die neue Zeile wäre nicht eine Zeile; nichts geschrieben",
                  "The new line would not be one line; nothing written");
      case LineEdit::failed:
        return tr("Die Datei konnte nicht gesperrt, gelesen oder ersetzt werden; sie ist unverändert",
                  "The file could not be locked, read or replaced; it is unchanged");
    }
    // The lambda's return type is deduced, and every return must give the same one. An empty pair
    // of braces, as the plain functions use, would not compile here.
    return std::string();
  };
}

Text top_folder_step_title(const std::string& dir, const Account& owner) {
  // Copies both arguments. They arrive as references and the text can be called long after this
  // function has returned, when a captured reference could point to something already destroyed.
  return [dir, owner] {
    return tr("Den obersten Ordner " + dir + " " + account_text(owner) + " geben",
              "Give " + account_text(owner) + " the top folder " + dir);
  };
}

// Takes the error number as a value because errno may have been overwritten by the time the text
// is called. Only the failed outcome uses it; for the others it can be anything.
Text top_folder_meaning(TopFolder outcome, int error) {
  return [outcome, error] {
    switch (outcome) {
      case TopFolder::given:
        return tr("übergeben", "handed over");
      case TopFolder::not_empty:
        return tr("enthält schon Dateien: bleibt, wie er ist", "holds files already: stays as it is");
      case TopFolder::failed:
        // The system's own message is passed on without tr, so its language follows the C locale
        // and not the choice made for the other texts.
        return std::string("chown: ") + std::strerror(error);
    }
    return std::string();
  };
}

// An unchanged line counts as success, since there was nothing to write. The top folder is
// optional: an empty one compares unequal to failed, so an edit without a hand-over passes. A
// saved line with a failed hand-over does not, although edit_heading still says the options were
// saved; edit_detail then tells of the failure.
bool edit_succeeded(const EditResult& result) {
  const bool saved = result.status == EditStatus::saved || result.status == EditStatus::unchanged;
  return saved && result.top_folder != TopFolder::failed;
}

std::string edit_heading(const EditResult& result) {
  switch (result.status) {
    case EditStatus::saved:
      return tr("Optionen gespeichert", "Options saved");
    // With the line unchanged, handing over the top folder may be all the edit did, so its outcome
    // takes the heading. No hand-over, or a folder left alone because it holds files, falls
    // through to "Nothing changed".
    case EditStatus::unchanged:
      if (result.top_folder == TopFolder::given) return tr("Obersten Ordner übergeben", "Top folder handed over");
      if (result.top_folder == TopFolder::failed)
        return tr("Der oberste Ordner konnte nicht übergeben werden", "The top folder could not be handed over");
      return tr("Nichts geändert", "Nothing changed");
    case EditStatus::refused:
      return tr("Optionen abgelehnt", "Options refused");
    case EditStatus::mount_refused:
      return tr("mount hat die Optionen abgelehnt", "mount refused the options");
    case EditStatus::line_gone:
      return tr("Die Zeile hat sich geändert", "The line has changed");
    case EditStatus::write_failed:
      return tr("/etc/fstab konnte nicht geändert werden", "/etc/fstab could not be changed");
  }
  return {};
}

std::string edit_detail(const EditResult& result) {
  std::string text;
  // Joins the parts with a blank line between them and none before the first. Empty parts are
  // skipped, so they leave no gap.
  const auto add = [&](const std::string& part) {
    if (!part.empty()) text += (text.empty() ? "" : "\n\n") + part;
  };
  // Begins with a path, so it reads right both as a sentence of its own, for a refusal, and after
  // the semicolon of the unchanged text.
  const std::string kept = tr("/etc/fstab bleibt, wie es war.", "/etc/fstab stays as it was.");
  switch (result.status) {
    case EditStatus::saved:
      add(tr("Die Zeile in /etc/fstab lautet jetzt:\n", "The line in /etc/fstab now reads:\n") + result.new_line);
      // The notes from here to the end of the case are tested one by one and not as alternatives,
      // so a single save can show several, such as a remount together with options that must wait.
      if (result.remounted)
        add(tr(result.mount_point + " ist mit den neuen Optionen neu eingehängt.",
               result.mount_point + " is remounted with the new options."));
      if (result.tried_mount)
        add(tr("mount hat die Optionen angenommen: auf Probe eingehängt und wieder ausgehängt.",
               "mount took the options: mounted on trial and unmounted again."));
      if (result.mounted_elsewhere)
        add(tr("Das Laufwerk ist unter " + result.mount_point +
                   " eingehängt, nicht am Ort der Zeile: die Optionen gelten, wenn es über diese Zeile eingehängt wird.",
               "The drive is mounted at " + result.mount_point +
                   ", not where the line says: the options apply when it is mounted through this line."));
      // These are options a remount leaves as they were, so the file and the running mount differ
      // until the next mount. Without this note the user would take the new values for active.
      if (!result.later.empty())
        add(tr("Ein Neu-Einhängen kann das nicht ändern; es gilt erst nach dem Aushängen und Einhängen oder einem "
               "Neustart: " + names(result.later) + ".",
               "A remount cannot change this; it takes effect after an unmount and mount, or a reboot: " +
                   names(result.later) + "."));
      break;
    case EditStatus::unchanged:
      add(tr("Die Optionen sind die der Zeile; ", "The options are the line's; ") + kept);
      break;
    case EditStatus::refused:
      // The problem is optional and is read only when present; without one the text just says that
      // the file is unchanged.
      if (result.problem) add(option_problem_text(*result.problem));
      add(kept);
      break;
    case EditStatus::mount_refused:
      // Shows the line still in the file; what mount itself reported follows at the end of the
      // text.
      add(tr("Die Zeile bleibt, wie sie war:\n", "The line stays as it was:\n") + result.old_line);
      break;
    case EditStatus::line_gone:
      add(tr("Die Zeile steht nicht mehr so in /etc/fstab; vielleicht hat ein anderes Fenster sie geändert. Es wurde "
             "nichts geschrieben.",
             "The line is no longer in /etc/fstab as it was; another window may have changed it. Nothing was written."));
      break;
    case EditStatus::write_failed:
      add(tr("Die Datei bleibt, wie sie war. Vielleicht hält ein anderes Kelvari-Fenster sie gerade, oder sie ist "
             "schreibgeschützt.",
             "The file stays as it was. Another Kelvari window may be holding it, or it is read-only."));
      break;
  }
  // In both cases the new line did not reach the file, yet the filesystem may already have been
  // remounted, so the user must learn which options it runs with. Restored is tested first and
  // wins when both flags are set; with neither set, nothing is added.
  if (result.status == EditStatus::line_gone || result.status == EditStatus::write_failed) {
    if (result.restored)
      add(tr("Das Dateisystem ist wieder mit den alten Optionen eingehängt.",
             "The filesystem is mounted with the old options again."));
    else if (result.remounted)
      add(tr("Das Dateisystem läuft mit den neuen Optionen, bis es ausgehängt wird.",
             "The filesystem runs with the new options until it is unmounted."));
  }
  // Added whatever the status, since the hand-over is separate from the line: it can succeed or
  // fail while the options are saved or unchanged. An empty value means none was tried and adds
  // nothing.
  if (result.top_folder) add(top_folder_text(*result.top_folder, result.owner));
  // Mount's own output comes last and untranslated, under a heading that marks it as quoted; when
  // mount said nothing, the heading is left out as well.
  if (!result.said.empty()) add(tr("mount sagte:\n", "mount said:\n") + result.said);
  return text;
}

}  // namespace kelvari
