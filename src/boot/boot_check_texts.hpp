// What the boot check says: its summary, each line's verdict and findings, the mends and their
// questions and results, in whole sentences with the facts put in, made in the language in force
// when they are shown.
#pragma once

#include <string>

#include "boot/boot_check.hpp"

namespace kelvari {

// "Startprüfung" / "Check Boot Entries".
std::string boot_check_title();
// What opens it, in the menu and in the result of a change of /etc/fstab: "Startprüfung…" /
// "Check Boot Entries…".
std::string boot_check_open_text();
// The tooltip of the drive list's summary line, which opens the window too.
std::string boot_summary_tooltip();
// While the drive list's summary line waits for a check.
std::string boot_summary_checking_text();

// The one line over the list: how many lines, how many would stop the boot and how many would be
// skipped ("7 Zeilen, alle würden beim Start eingehängt" / "7 lines, all would mount at boot",
// "1 Zeile würde den Start anhalten" / "1 line would stop the boot").
std::string boot_check_summary(const BootCheckResult& result);
// While the check runs: "Prüfe Zeile 3 (2 von 5)…".
std::string boot_check_progress(const BootCheckProgress& progress);

// "/etc/fstab, Zeile 3" / "/etc/fstab, line 3".
std::string boot_line_heading(const BootLine& line, const BootCheckPaths& paths);
// The verdict of the line: "Würde beim Start eingehängt" / "Would mount at boot", ...
std::string boot_verdict_text(const BootLine& line);
// One finding as a whole sentence.
std::string boot_finding_text(const BootLine& line, const BootFinding& finding);

// The button of a mend: "nofail hinzufügen" / "Add nofail", "Ordner anlegen" / "Create the
// Folder", "Zeile entfernen" / "Remove Line".
std::string boot_mend_label(BootMend mend);

// The tooltip and description of the mend's button in a line's row: "nofail hinzufügen:
// /etc/fstab, Zeile 3" / "Add nofail: /etc/fstab, line 3".
std::string boot_mend_name(const BootLine& line, BootMend mend, const BootCheckPaths& paths);

struct MendQuestion {
  std::string heading, detail, verb;
};
MendQuestion boot_mend_question(const BootLine& line, BootMend mend, const BootCheckPaths& paths);

// The result window of a mend.
std::string boot_mend_heading(const MendResult& result);
std::string boot_mend_detail(const MendResult& result, const BootCheckPaths& paths);

}  // namespace kelvari
