/*
 * Turns the outcome of a boot check, its verdicts, findings and mends, into German and English
 * sentences, which go to tr in pairs and get their facts from fill. The functions keep no state of
 * their own and change nothing: they read the check's structs and return new strings. Which
 * sentence is chosen follows the verdict, kind and severity the check has set, so a sentence is as
 * true as the fields behind it. A mend's texts come in two steps: label, name and question before
 * it is applied, heading and detail from its MendResult afterwards. File names come from
 * BootCheckPaths, so a check of other files names those files.
 */
#include "boot/boot_check_texts.hpp"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/texts.hpp"

namespace kelvari {

namespace {

using Kind = BootFindingKind;

// A sentence with its facts put in: {0}, {1}, ... replaced by the values.
std::string fill(std::string sentence, std::initializer_list<std::string> values) {
  // A value's place in the list is the number of its mark, so the order of the list matters and
  // the order within the sentence does not. A value whose mark is absent is dropped silently,
  // which lets a German and an English sentence with different marks share one list.
  int index = 0;
  for (const std::string& value : values) {
    const std::string mark = "{" + std::to_string(index++) + "}";
    // The search goes on behind the inserted value, so a value that holds its own mark, such as a
    // path with "{0}" in its name, is not replaced again and again without end. A mark used twice
    // in a sentence is filled both times.
    for (std::size_t at = sentence.find(mark); at != std::string::npos; at = sentence.find(mark, at + value.size()))
      sentence.replace(at, mark.size(), value);
  }
  return sentence;
}

// Takes a long so that line numbers and counts (int), BootFinding::number (long) and a user id
// (unsigned) can all go through it.
std::string number(long n) { return std::to_string(n); }

// Writes permission bits as chmod takes them, padded to four digits: the bits rw-r----- give
// "0640". The largest mode with the special bits, 7777, is four digits too, so the eight bytes
// hold it and its terminating zero with room to spare.
std::string octal(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode);
  return text;
}

// Gives the path from the check's own paths instead of the constants, so the texts name the file
// that was read even when it is not the one in /etc.
std::string file_name(BootFile file, const BootCheckPaths& paths) {
  return file == BootFile::fstab ? paths.fstab : paths.crypttab;
}

}  // namespace

std::string boot_check_title() { return tr("Startprüfung", "Check Boot Entries"); }

std::string boot_check_open_text() { return tr("Startprüfung…", "Check Boot Entries…"); }

std::string boot_summary_tooltip() {
  return tr("Ob der Start jede Zeile von /etc/fstab einhängen würde; öffnet die Startprüfung mit jeder Zeile",
            "Whether the boot would mount every line of /etc/fstab; opens the boot check with every line");
}

std::string boot_summary_checking_text() {
  return tr("Startprüfung: Prüfe die Zeilen von /etc/fstab…", "Boot check: checking the lines of /etc/fstab…");
}

// Counts lines of both files, since result.lines holds the fstab lines and then the crypttab
// lines. The cases are tested from the special to the general, and each later branch relies on
// what the earlier ones have ruled out.
std::string boot_check_summary(const BootCheckResult& result) {
  // Must come before the test for zero lines: a file that could not be read also leaves the list
  // empty, and would otherwise be reported as a system that mounts nothing.
  if (!result.fstab_read)
    return fill(tr("{0} kann nicht gelesen werden", "{0} cannot be read"), {result.paths.fstab});
  const int total = static_cast<int>(result.lines.size());
  const int stops = result.count(BootVerdict::stops_boot);
  const int skipped = result.count(BootVerdict::skipped);
  // m counts every line that is not skipped, including those that stop the boot, so it stands for
  // the lines that would mount only where stops is 0. The sentences about a stopped boot use s
  // instead.
  const std::string n = number(total), s = number(stops), k = number(skipped), m = number(total - skipped);
  if (total == 0) return tr("Keine Zeilen: Beim Start wird nichts eingehängt", "No lines: nothing is mounted at boot");
  if (stops == 0 && skipped == 0)
    return total == 1 ? tr("1 Zeile, sie würde beim Start eingehängt", "1 line, it would mount at boot")
                      : fill(tr("{0} Zeilen, alle würden beim Start eingehängt", "{0} lines, all would mount at boot"), {n});
  // Here at least one line is skipped and none stops the boot. When all are skipped a sentence of
  // its own is used, as the general one would say that 0 would mount.
  if (stops == 0) {
    if (skipped == total)
      return total == 1 ? tr("1 Zeile, sie würde beim Start übersprungen", "1 line, it would be skipped at boot")
                        : fill(tr("{0} Zeilen, alle würden beim Start übersprungen", "{0} lines, all would be skipped at boot"), {n});
    // German changes the verb with the count ("würde", "würden") and so needs four sentences,
    // while the English "would" fits any count and needs one.
    const bool one_mounts = total - skipped == 1, one_skipped = skipped == 1;
    const std::string de = one_mounts && one_skipped ? "{0} Zeilen: 1 würde beim Start eingehängt, 1 würde übersprungen"
                           : one_mounts            ? "{0} Zeilen: 1 würde beim Start eingehängt, {2} würden übersprungen"
                           : one_skipped           ? "{0} Zeilen: {1} würden beim Start eingehängt, 1 würde übersprungen"
                                                   : "{0} Zeilen: {1} würden beim Start eingehängt, {2} würden übersprungen";
    // The list is the same for all variants; those with a written "1" just leave {1} or {2}
    // unused. Five lines with two skipped give n = 5, m = 3, k = 2: "5 lines: 3 would mount at
    // boot, 2 would be skipped".
    return fill(tr(de, "{0} lines: {1} would mount at boot, {2} would be skipped"), {n, m, k});
  }
  // stops is at least 1 from here on, so a single line must be the one that stops the boot and no
  // further count is needed.
  if (total == 1) return tr("1 Zeile würde den Start anhalten", "1 line would stop the boot");
  if (skipped == 0)
    return stops == 1 ? fill(tr("{0} Zeilen: 1 Zeile würde den Start anhalten", "{0} lines: 1 line would stop the boot"), {n})
                      : fill(tr("{0} Zeilen: {1} Zeilen würden den Start anhalten", "{0} lines: {1} lines would stop the boot"),
                             {n, s});
  // The second value is now s, not m. The lines that would mount are left unsaid: six lines with
  // one stopping and two skipped read "6 lines: 1 line would stop the boot, 2 would be skipped".
  const std::string de = stops == 1 && skipped == 1 ? "{0} Zeilen: 1 Zeile würde den Start anhalten, 1 würde übersprungen"
                         : stops == 1               ? "{0} Zeilen: 1 Zeile würde den Start anhalten, {2} würden übersprungen"
                         : skipped == 1             ? "{0} Zeilen: {1} Zeilen würden den Start anhalten, 1 würde übersprungen"
                                        : "{0} Zeilen: {1} Zeilen würden den Start anhalten, {2} würden übersprungen";
  // English needs two forms here because the noun "line" changes with the count of stopping lines;
  // the skipped ones are named without a noun.
  const std::string en = stops == 1 ? "{0} lines: 1 line would stop the boot, {2} would be skipped"
                                    : "{0} lines: {1} lines would stop the boot, {2} would be skipped";
  return fill(tr(de, en), {n, s, k});
}

std::string boot_check_progress(const BootCheckProgress& progress) {
  // Lines are numbered from 1, so 0, the default of BootCheckProgress, means that no line is being
  // tried yet.
  if (progress.line == 0) return tr("Prüfe die Zeilen…", "Checking the lines…");
  return fill(tr("Hänge Zeile {0} zur Probe ein ({1} von {2})…", "Trying line {0} by mounting it ({1} of {2})…"),
              {number(progress.line), number(progress.done + 1), number(progress.total)});
}

std::string boot_line_heading(const BootLine& line, const BootCheckPaths& paths) {
  return fill(tr("{0}, Zeile {1}", "{0}, line {1}"), {file_name(line.file, paths), number(line.number)});
}

std::string boot_verdict_text(const BootLine& line) {
  // A crypttab line is opened or it is not, so skipped and stops_boot share one text here. This
  // comes before the switch because the sentences there speak of mounting.
  if (line.file == BootFile::crypttab)
    return line.verdict == BootVerdict::ok ? tr("Würde beim Start geöffnet", "Would be opened at boot")
                                           : tr("Würde beim Start nicht geöffnet", "Would not be opened at boot");
  switch (line.verdict) {
    case BootVerdict::ok:
      // A swap line is turned on by swapon and has no mount, which is why the good verdict has two
      // wordings; the other two verdicts read the same for swap and for filesystems.
      return line.swap ? tr("Würde beim Start eingeschaltet", "Would be turned on at boot")
                       : tr("Würde beim Start eingehängt", "Would mount at boot");
    case BootVerdict::skipped:
      return tr("Würde beim Start übersprungen", "Would be skipped at boot");
    // Leaves the switch for the return at the end, so a value outside the enum would also read as
    // stopping the boot. Without a default label, a compiler that checks enum switches can report
    // a verdict added later.
    case BootVerdict::stops_boot:
      break;
  }
  return tr("Würde den Start anhalten", "Would stop the boot");
}

// Picks one sentence by the finding's kind, and for some kinds also by severity, by the line's
// file or by whether a second fact is set. The line is needed for its file and its other findings,
// so pass the one that holds f, with its findings complete. Which field of f carries what differs
// from kind to kind and is set down at the enum.
std::string boot_finding_text(const BootLine& line, const BootFinding& f) {
  const std::string& s = f.subject;
  // Several kinds exist in a harsher and a milder form. The severity alone decides here whether
  // the sentence says that the boot stops; the options of the line are not read again.
  const bool error = f.severity == Severity::error;
  const bool crypt = line.file == BootFile::crypttab;
  switch (f.kind) {
    case Kind::not_understood:
      return tr("libmount kann diese Zeile nicht lesen; mount -a übergeht sie beim Start.",
                "libmount cannot read this line; mount -a passes over it at boot.");
    case Kind::noauto:
      return tr("Die Zeile hat noauto: Der Start hängt sie nicht ein.", "The line has noauto: the boot does not mount it.");
    case Kind::root_line:
      return tr("Das Wurzeldateisystem hängt der Kernel ein, der Start hängt es nur neu ein; es wurde nicht zur Probe eingehängt.",
                "The kernel mounts the root filesystem and the boot only remounts it; it was not tried.");
    case Kind::source_found:
      // A source written as a device path leads to itself, and the longer sentence would then say
      // that /dev/sda1 is the device /dev/sda1. A tag such as UUID= goes on to the second
      // sentence, which names the node it leads to.
      if (f.device.empty() || f.device == s) return fill(tr("{0} ist da.", "{0} is there."), {s});
      return fill(tr("{0} ist jetzt das Gerät {1}.", "{0} is the device {1} now."), {s, f.device});
    case Kind::source_missing:
      // Tested first, ahead of severity, since nofail and noauto are fstab options and the
      // sentences below would make no sense for crypttab.
      if (crypt)
        return fill(tr("Kein Gerät ist jetzt {0}: Der Start öffnet den verschlüsselten Datenträger nicht.",
                       "No device present now is {0}: the boot does not open the encrypted volume."),
                    {s});
      if (error)
        return fill(tr("Kein Gerät ist jetzt {0}. Ohne nofail hält der Start hier an.",
                       "No device present now is {0}. Without nofail the boot stops here."),
                    {s});
      // A line with noauto is not tried at boot at all, so nofail must not be given as the reason
      // the boot goes on. This looks for the noauto finding, not for the word in the options.
      if (line.has(Kind::noauto)) return fill(tr("Kein Gerät ist jetzt {0}.", "No device present now is {0}."), {s});
      // Reached by an fstab line whose finding is no error and which has no noauto finding. The
      // sentence credits nofail, so the check has to keep the milder severity for lines that have
      // it.
      return fill(tr("Kein Gerät ist jetzt {0}; mit nofail übergeht der Start die Zeile.",
                     "No device present now is {0}; with nofail the boot passes over the line."),
                  {s});
    case Kind::source_unsupported_tag:
      return fill(tr("{0} sieht aus wie NAME=Wert, doch libmount kennt diesen Namen nicht (nur UUID, LABEL, PARTUUID, PARTLABEL und ID); das Einhängen scheitert.",
                     "{0} looks like NAME=value, but libmount does not know that name (only UUID, LABEL, PARTUUID, PARTLABEL and ID); the mount fails."),
                  {s});
    case Kind::source_not_block_device:
      return fill(tr("{0} ist kein Blockgerät, sondern ein Ordner, eine Datei oder ein Zeichengerät.",
                     "{0} is not a block device but a folder, a file or a character device."),
                  {s});
    case Kind::source_not_checked:
      return fill(tr("{0} nennt kein Gerät (ein virtuelles oder ein Netzwerk-Dateisystem); die Quelle wurde nicht geprüft.",
                     "{0} names no device (a virtual or a network filesystem); the source was not checked."),
                  {s});
    case Kind::mount_point_found:
      return fill(tr("Der Einhängepunkt {0} ist ein Ordner.", "The mount point {0} is a folder."), {s});
    case Kind::mount_point_missing:
      // A non-empty other means that the folder is missing inside a filesystem another line
      // mounts, not on the root as it is now. It goes before the severity test because naming that
      // filesystem tells the reader where the folder has to be made.
      if (!f.other.empty())
        return fill(tr("Der Einhängepunkt {0} fehlt auf dem Dateisystem, das unter {1} eingehängt wird; das Einhängen scheitert.",
                       "The mount point {0} is missing on the filesystem mounted at {1}; the mount fails."),
                    {s, f.other});
      // nofail forgives a missing device, not a missing mount point, so this sentence says
      // outright that the option does not help.
      if (error)
        return fill(tr("Der Einhängepunkt {0} fehlt; der Start legt ihn nicht an, das Einhängen scheitert und der Start hält an, auch mit nofail.",
                       "The mount point {0} is missing; the boot does not create it, so the mount fails and the boot stops, nofail or not."),
                    {s});
      return fill(tr("Der Einhängepunkt {0} fehlt; der Start legt ihn nicht an, das Einhängen scheitert, sobald es versucht wird.",
                     "The mount point {0} is missing; the boot does not create it, so the mount fails whenever it is tried."),
                  {s});
    case Kind::mount_point_not_directory:
      return fill(tr("Der Einhängepunkt {0} ist kein Ordner; das Einhängen scheitert.",
                     "The mount point {0} is not a folder; the mount fails."),
                  {s});
    case Kind::mount_point_not_canonical:
      return fill(tr("Der Einhängepunkt {0} führt über einen symbolischen Link oder einen überzähligen Schrägstrich zu {1}; beim Start kann ein Link woandershin führen.",
                     "The mount point {0} leads to {1} through a symbolic link or an extra slash; at boot a link may lead elsewhere."),
                  {s, f.other});
    case Kind::mount_point_made_by_mount:
      return fill(tr("Der Einhängepunkt {0} fehlt; x-mount.mkdir legt ihn beim Einhängen an.",
                     "The mount point {0} is missing; x-mount.mkdir creates it when mounting."),
                  {s});
    case Kind::type_found:
      return fill(tr("{0} kann eingehängt werden: Der Kernel hat den Treiber, oder das Hilfsprogramm ist installiert.",
                     "{0} can be mounted: the kernel has its driver, or its helper program is installed."),
                  {s});
    case Kind::type_from_device:
      return fill(tr("Die Zeile sagt auto; das Gerät hält {0}.", "The line says auto; the device holds {0}."), {s});
    case Kind::type_not_in_kernel:
      return fill(tr("Der laufende Kernel hat keinen Treiber für {0}, weder geladen noch als Modul; das Einhängen scheitert.",
                     "The running kernel has no driver for {0}, neither loaded nor as a module; the mount fails."),
                  {s});
    case Kind::type_mismatch:
      // Info means the names differ but the mount works, as when a line says ext4 and the device
      // holds ext3, which the ext4 driver reads. The marks shift between the two sentences: {1} is
      // the type found here, but the device in the one below.
      if (f.severity == Severity::info)
        return fill(tr("Die Zeile sagt {0}, das Gerät hält {1}; der Treiber von {0} liest es.",
                       "The line says {0}, the device holds {1}; the driver of {0} reads it."),
                    {s, f.other});
      return fill(tr("Die Zeile sagt {0}, doch {1} hält {2}; das Einhängen scheitert.",
                     "The line says {0}, but {1} holds {2}; the mount fails."),
                  {s, f.device, f.other});
    // Speaks of the device node, not of the source as written. The reason libblkid gave, kept in
    // other, does not go into the sentence.
    case Kind::no_filesystem_on_device:
      return fill(tr("Auf {0} ist kein Dateisystem zu erkennen; das Einhängen scheitert.",
                     "No filesystem can be found on {0}; the mount fails."),
                  {f.device});
    case Kind::mount_helper_missing:
      return fill(tr("{0} wird von {1} eingehängt, das fehlt: Das Paket {2} ist nicht installiert.",
                     "{0} is mounted by {1}, which is missing: the package {2} is not installed."),
                  {s, f.other, f.package});
    // Shows the program from other, such as fsck.xfs, and not the bare type in subject, since the
    // program is what the package has to supply.
    case Kind::checker_missing:
      return fill(tr("Die Zeile hat eine Prüfnummer, doch {0} fehlt (Paket {1}): fsck -A übergeht sie beim Start.",
                     "The line has a pass number, but {0} is missing (package {1}): fsck -A passes over it at boot."),
                  {f.other, f.package});
    case Kind::pass_without_checker:
      return fill(tr("Die Zeile hat eine Prüfnummer, doch für {0} gibt es kein Prüfprogramm; fsck -A übergeht sie (0 wäre richtig).",
                     "The line has a pass number, but {0} has no checker; fsck -A passes over it (0 would be right)."),
                  {s});
    case Kind::root_pass_not_one:
      return fill(tr("Das Wurzeldateisystem sollte die Prüfnummer 1 haben, die Zeile hat {0}.",
                     "The root filesystem should have the pass number 1; the line has {0}."),
                  {number(f.number)});
    case Kind::none_type_without_bind:
      return tr("Der Typ none gehört zu bind- und move-Zeilen; diese Zeile ist keine.",
                "The type none belongs to bind and move lines; this line is neither.");
    case Kind::options_not_parsed:
      return fill(tr("libmount kann die Optionen {0} nicht lesen; das Einhängen scheitert.",
                     "libmount cannot read the options {0}; the mount fails."),
                  {s});
    case Kind::swap_option_invalid:
      return fill(tr("swapon lehnt die Option {0} ab; das Einschalten scheitert.",
                     "swapon refuses the option {0}; turning it on fails."),
                  {s});
    case Kind::mounted_now:
      return fill(tr("{0} ist jetzt eingehängt; mount -a übergeht, was eingehängt ist, daher wurde die Zeile nicht zur Probe eingehängt.",
                     "{0} is mounted now; mount -a passes over what is mounted, so the line was not tried."),
                  {s});
    // subject is the place where the device is mounted now, not the mount point of this line,
    // which is what tells this kind from mounted_now.
    case Kind::mounted_elsewhere:
      return fill(tr("Das Gerät ist jetzt unter {0} eingehängt; die Zeile wurde daher nicht zur Probe eingehängt.",
                     "The device is mounted at {0} now, so the line was not tried."),
                  {s});
    case Kind::replay_mounted:
      return tr("Zur Probe mit den Optionen der Zeile eingehängt (nur lesend) und wieder ausgehängt.",
                "Tried: mounted with the line's options (read-only) and unmounted again.");
    // The words of mount go in as they came, untranslated, so they may be in another language than
    // the sentence around them.
    case Kind::replay_failed:
      return fill(tr("Das Einhängen zur Probe ist gescheitert (mount sagt: {0}).", "Trying it failed (mount said: {0})."),
                  {f.said});
    // number is a time in milliseconds here, not a line number: a limit of 15 seconds reads as
    // "15000 ms".
    case Kind::replay_timed_out:
      return fill(tr("Das Einhängen hat in {0} ms nicht geantwortet und wurde beendet; beim Start bliebe es hier hängen.",
                     "The mount did not answer within {0} ms and was stopped; the boot would hang here."),
                  {number(f.number)});
    case Kind::replay_stopped:
      return tr("Die Prüfung wurde beendet, bevor diese Zeile zur Probe eingehängt wurde.",
                "The check was stopped before this line was tried.");
    case Kind::replay_not_possible:
      return fill(tr("Die Zeile konnte nicht zur Probe eingehängt werden: {0}.", "The line could not be tried: {0}."), {f.said});
    case Kind::order_before_parent:
      return fill(tr("Die Zeile steht vor Zeile {0}, die {1} einhängt, worunter {2} liegt: Beim Start verdeckt jene Zeile diese.",
                     "The line comes before line {0}, which mounts {1}, under which {2} lies: at boot that line covers this one."),
                  {number(f.number), f.other, s});
    case Kind::duplicate_mount_point:
      return fill(tr("Zeile {0} hat denselben Einhängepunkt {1}.", "Line {0} has the same mount point {1}."),
                  {number(f.number), s});
    // Names the node and not the source as written, because two lines can reach one device by
    // different spellings, one by UUID= and one by path.
    case Kind::duplicate_device:
      return fill(tr("Zeile {0} nennt dasselbe Gerät {1}.", "Line {0} names the same device {1}."),
                  {number(f.number), f.device});
    // As an error the sentence says the boot mounts the line too early; otherwise it just
    // recommends the option. Without that split a line that does no harm would be described as a
    // failing one.
    case Kind::network_without_netdev:
      if (error)
        return fill(tr("{0} ist ein Netzwerk-Dateisystem, doch die Zeile hat kein _netdev: Der Start hängt sie ein, bevor das Netz da ist.",
                       "{0} is a network filesystem, but the line has no _netdev: the boot mounts it before the network is up."),
                    {s});
      return fill(tr("{0} ist ein Netzwerk-Dateisystem ohne _netdev; _netdev sagt jedem Werkzeug, dass es das Netz braucht.",
                     "{0} is a network filesystem without _netdev; _netdev tells every tool that it needs the network."),
                  {s});
    case Kind::network_mounted_later:
      return fill(tr("{0} ist ein Netzwerk-Dateisystem: Der Start übergeht es, der Dienst netmount hängt es ein, wenn das Netz da ist.",
                     "{0} is a network filesystem: the boot passes over it, and the netmount service mounts it once the network is up."),
                  {s});
    case Kind::swap_not_swap:
      return fill(tr("{0} hält {1}, keinen Auslagerungsbereich; swapon scheitert.",
                     "{0} holds {1}, not a swap area; swapon fails."),
                  {f.device, f.other});
    case Kind::mapper_opened_by_crypttab:
      return fill(tr("Zeile {0} von crypttab öffnet {1} beim Start.", "Line {0} of crypttab opens {1} at boot."),
                  {number(f.number), s});
    // The line number is that of crypttab although the finding belongs to an fstab line, so the
    // sentence names the file. The same holds for mapper_opened_by_crypttab.
    case Kind::mapper_not_opened:
      if (error)
        return fill(tr("Zeile {0} von crypttab nennt {1}, würde es aber nicht öffnen; ohne nofail hält der Start an.",
                       "Line {0} of crypttab names {1} but would not open it; without nofail the boot stops."),
                    {number(f.number), s});
      return fill(tr("Zeile {0} von crypttab nennt {1}, würde es aber nicht öffnen.",
                     "Line {0} of crypttab names {1} but would not open it."),
                  {number(f.number), s});
    // Differs from mapper_not_opened in that no crypttab line can be pointed to, so there is no
    // number to show.
    case Kind::mapper_not_in_crypttab:
      if (error)
        return fill(tr("Keine Zeile von crypttab öffnet {0}; ohne nofail hält der Start an.",
                       "No line of crypttab opens {0}; without nofail the boot stops."),
                    {s});
      return fill(tr("Keine Zeile von crypttab öffnet {0}.", "No line of crypttab opens {0}."), {s});
    case Kind::mapper_closed_now:
      return fill(tr("{0} ist jetzt nicht geöffnet; nur die Zeile von crypttab wurde geprüft, nicht das Dateisystem.",
                     "{0} is not open now; only the line of crypttab was checked, not the filesystem."),
                  {s});
    // number is a count of fields here and in the next case, not the number of a line.
    case Kind::crypt_too_many_fields:
      return fill(tr("Die Zeile hat {0} Felder; der Start von Void nimmt höchstens 4 und übergeht sie.",
                     "The line has {0} fields; Void's boot takes at most 4 and passes over it."),
                  {number(f.number)});
    case Kind::crypt_too_few_fields:
      return fill(tr("Die Zeile hat {0} Felder; sie braucht mindestens den Namen und das Gerät.",
                     "The line has {0} fields; it needs at least the name and the device."),
                  {number(f.number)});
    case Kind::crypt_source_form_unread:
      return fill(tr("Der Start von Void liest als Gerät nur UUID=, PARTUUID= und Pfade, nicht {0}; er öffnet den Datenträger nicht.",
                     "Void's boot reads only UUID=, PARTUUID= and paths as the device, not {0}; it does not open the volume."),
                  {s});
    case Kind::crypt_source_not_luks:
      // other is empty when nothing is known of the contents; the sentence below would then have a
      // gap where the type belongs.
      if (f.other.empty())
        return fill(tr("{0} hält keinen LUKS-Datenträger; cryptsetup luksOpen scheitert.",
                       "{0} holds no LUKS volume; cryptsetup luksOpen fails."),
                    {f.device});
      return fill(tr("{0} hält {1}, keinen LUKS-Datenträger; cryptsetup luksOpen scheitert.",
                     "{0} holds {1}, not a LUKS volume; cryptsetup luksOpen fails."),
                  {f.device, f.other});
    case Kind::crypt_option_unsupported:
      return fill(tr("Der Start von Void kennt die Option {0} nicht und übergeht die ganze Zeile.",
                     "Void's boot does not know the option {0} and passes over the whole line."),
                  {s});
    case Kind::crypt_needs_luks_or_swap:
      return tr("Mit Optionen braucht der Start von Void genau eine von luks und swap; sonst übergeht er die Zeile.",
                "With options, Void's boot needs exactly one of luks and swap; otherwise it passes over the line.");
    case Kind::crypt_asks_passphrase:
      return tr("Ohne Schlüsseldatei fragt der Start an der Konsole nach der Passphrase.",
                "Without a key file the boot asks for the passphrase at the console.");
    case Kind::crypt_key_missing:
      return fill(tr("Die Schlüsseldatei {0} fehlt; der Datenträger wird nicht geöffnet.",
                     "The key file {0} is missing; the volume is not opened."),
                  {s});
    // The mode is shown in octal so that it can be compared with the 600 the sentence recommends;
    // printed as a decimal number, 0640 would read 416.
    case Kind::crypt_key_readable:
      return fill(tr("Die Schlüsseldatei {0} hat die Rechte {1}: Auch andere als root dürfen sie lesen (chmod 600 hilft).",
                     "The key file {0} has the mode {1}: others than root may read it too (chmod 600 helps)."),
                  {s, octal(f.mode)});
    case Kind::crypt_key_not_root:
      return fill(tr("Die Schlüsseldatei {0} gehört nicht root, sondern der Nutzerkennung {1}.",
                     "The key file {0} belongs not to root but to the user id {1}."),
                  {s, number(f.owner)});
    case Kind::crypt_key_ok:
      return fill(tr("Die Schlüsseldatei {0} ist da, nur root darf sie lesen.", "The key file {0} is there, and only root may read it."),
                  {s});
    // subject is the bare name from crypttab here, and the sentence adds /dev/mapper/ itself. The
    // mapper kinds above print subject without that prefix, so theirs has to be complete already.
    case Kind::crypt_name_used:
      return fill(tr("Zeile {0} von fstab hängt /dev/mapper/{1} ein.", "Line {0} of fstab mounts /dev/mapper/{1}."),
                  {number(f.number), s});
    case Kind::crypt_name_unused:
      return fill(tr("Keine Zeile von fstab nennt /dev/mapper/{0} (vielleicht hält es LVM).",
                     "No line of fstab names /dev/mapper/{0} (it may hold LVM)."),
                  {s});
  }
  // Every kind listed in the enum returns inside the switch, so this empty text is for a value
  // outside it. A kind added to the enum without a case here would show up as a finding without
  // words.
  return {};
}

// The short name of a mend, also used as the last part of its question and as the start of
// boot_mend_name, so a change of wording here shows in all three.
std::string boot_mend_label(BootMend mend) {
  switch (mend) {
    case BootMend::add_nofail:
      return tr("nofail hinzufügen", "Add nofail");
    case BootMend::create_folder:
      return tr("Ordner anlegen", "Create the Folder");
    case BootMend::remove_line:
      break;
  }
  return tr("Zeile entfernen", "Remove Line");
}

std::string boot_mend_name(const BootLine& line, BootMend mend, const BootCheckPaths& paths) {
  return fill(tr("{0}: {1}", "{0}: {1}"), {boot_mend_label(mend), boot_line_heading(line, paths)});
}

// Builds the question from the line as the check read it and touches no file. The three parts are
// the question, its explanation and the label of the mend.
MendQuestion boot_mend_question(const BootLine& line, BootMend mend, const BootCheckPaths& paths) {
  const std::string file = file_name(line.file, paths), n = number(line.number);
  switch (mend) {
    // The preview comes from line_with_nofail, so it follows that function's rules: options
    // "defaults" are shown as "defaults,nofail" with all other bytes kept. For a line without a
    // mount point field that function gives nothing, and the line is shown as it stands.
    case BootMend::add_nofail:
      return {fill(tr("nofail in Zeile {0} von {1} eintragen?", "Add nofail to line {0} of {1}?"), {n, file}),
              fill(tr("Die Zeile\n{0}\nwird zu\n{1}\nBeim Start wird sie dann übergangen, wenn das Gerät fehlt.",
                      "The line\n{0}\nbecomes\n{1}\nAt boot it is then passed over when the device is missing."),
                   {line.text, line_with_nofail(line.text).value_or(line.text)}),
              boot_mend_label(mend)};
    // Shows line.target, whose escapes are decoded: a space written as \040 in fstab appears as a
    // space, which is how the folder is really named. The file and the line number play no part in
    // this question.
    case BootMend::create_folder:
      return {fill(tr("Den Ordner {0} anlegen?", "Create the folder {0}?"), {line.target}),
              tr("Der Ordner wird mit den Rechten 0755 angelegt, ebenso die Ordner darüber, die fehlen.",
                 "The folder is created with the mode 0755, as are the folders above it that are missing."),
              boot_mend_label(mend)};
    case BootMend::remove_line:
      break;
  }
  // Shows line.text, the line as written with its escapes, so that it can be found in the file
  // exactly as it reads here.
  return {fill(tr("Zeile {0} aus {1} entfernen?", "Remove line {0} from {1}?"), {n, file}),
          fill(tr("Diese Zeile wird entfernt, alle anderen bleiben, wie sie sind:\n{0}",
                  "This line is removed, and every other line stays as it is:\n{0}"),
               {line.text}),
          boot_mend_label(mend)};
}

// The heading depends on ok alone; why a mend failed is left to boot_mend_detail.
std::string boot_mend_heading(const MendResult& result) {
  switch (result.mend) {
    case BootMend::add_nofail:
      return result.ok ? tr("nofail eingetragen", "nofail added") : tr("nofail konnte nicht eingetragen werden", "Could not add nofail");
    case BootMend::create_folder:
      return result.ok ? tr("Ordner angelegt", "Folder created")
                       : tr("Der Ordner konnte nicht angelegt werden", "Could not create the folder");
    case BootMend::remove_line:
      break;
  }
  return result.ok ? tr("Zeile entfernt", "Line removed") : tr("Die Zeile konnte nicht entfernt werden", "Could not remove the line");
}

// Reads different fields of the result for different mends: ok, folder and error for a folder,
// edit and the lines for a change of fstab.
std::string boot_mend_detail(const MendResult& result, const BootCheckPaths& paths) {
  const std::string& file = paths.fstab;
  // Has to come before the switch. A folder mend changes no line, so edit may still have its
  // default, failed, and a folder that was made would be reported as a file that could not be
  // locked.
  if (result.mend == BootMend::create_folder) {
    if (result.ok) return fill(tr("{0} ist angelegt.", "{0} has been created."), {result.folder});
    // error must be the errno kept from the failed mkdir, as errno itself may have changed since.
    // strerror's text is copied into a string at once, because a later call may overwrite the
    // buffer it points to.
    return fill(tr("mkdir ist für {0} gescheitert: {1}", "mkdir failed for {0}: {1}"),
                {result.folder, std::strerror(result.error)});
  }
  switch (result.edit) {
    case LineEdit::done:
      // new_line is what tells the two fstab mends apart here: when it is set the new wording is
      // shown, and when it is not the text says that the old line was removed.
      if (result.new_line)
        return fill(tr("Die Zeile lautet jetzt:\n{0}", "The line now reads:\n{0}"), {*result.new_line});
      return fill(tr("Entfernt:\n{0}", "Removed:\n{0}"), {result.line});
    // The line is looked up by its text, so this is the result when the file was edited between
    // the check and the mend.
    case LineEdit::not_found:
      return fill(tr("Die Zeile steht nicht mehr so in {0}; nichts wurde geändert.",
                     "The line is no longer in {0} as it was; nothing was changed."),
                  {file});
    case LineEdit::refused:
      return tr("Die neue Zeile wäre keine einzelne Zeile; nichts wurde geändert.",
                "The new line would not be a single line; nothing was changed.");
    // Shares the return below with any value outside the enum. One sentence covers locking,
    // reading and replacing because edit does not say which of them failed.
    case LineEdit::failed:
      break;
  }
  return fill(tr("{0} konnte nicht gesperrt, gelesen oder ersetzt werden; die Datei ist unverändert.",
                 "{0} could not be locked, read or replaced; the file is unchanged."),
              {file});
}

}  // namespace kelvari
