/*
 * Puts the outcome of Apply into words. The texts for reading a device again are functions that
 * choose their language when called, while apply_report returns finished strings and so has to be
 * called when they are shown. It pairs each request with the outcome at the same index and sorts
 * it: refused rows become an alert each, failed rows and rows without an entry are collected for
 * one summary, and mounted rows are only counted.
 */
#include "mount/mounting_texts.hpp"

#include "filesystems/installer.hpp"
#include "mount/mount_options_texts.hpp"

namespace kelvari {

namespace {

// What a refused device holds now, as the changed-device warning names it.
std::string holding(const std::optional<std::string>& type, const std::string& uuid) {
  // A missing type and an empty one read alike, and the UUID is then left out. Type "ext4" with an
  // empty UUID gives "ext4, UUID none".
  if (!type || type->empty()) return tr("kein Dateisystem", "no filesystem");
  return *type + ", UUID " + (uuid.empty() ? tr("keine", "none") : uuid);
}

std::string not_mounted(const std::string& device) {
  return tr("Konnte nicht eingehängt werden: ", "Could not be mounted: ") + device;
}

}  // namespace

std::string apply_button_text() {
  return tr("Ausgewählte Laufwerke mounten & fstab ergänzen", "Mount selected drives & update fstab");
}

Text reread_step(const std::string& device) {
  return [device] { return tr(device + " noch einmal lesen", "Read " + device + " again"); };
}

Text reread_meaning(const std::string& listed_type, const std::string& listed_uuid, const std::optional<DeviceTags>& now) {
  // The tags are copied along with the rest, since the record may be shown long after the probe.
  return [listed_type, listed_uuid, now] {
    const std::string listed = holding(listed_type, listed_uuid);
    // Nothing could be read, so now has no value and must not be dereferenced below.
    if (!now) return tr("Konnte nicht gelesen werden.", "Could not be read.");
    // The same test by which mount_partition decides whether to go on, so these words agree with
    // the step's success or failure. Change both together.
    if (now->uuid == listed_uuid && now->type == listed_type)
      return tr(listed + ", wie die Liste es zeigte", listed + ", as the list showed");
    const std::string found = holding(now->type, now->uuid);
    // With ext4 and UUID A listed and vfat and UUID B found: "Now holds vfat, UUID B, not ext4,
    // UUID A".
    return tr("Hält jetzt " + found + ", nicht " + listed, "Now holds " + found + ", not " + listed);
  };
}

ApplyReport apply_report(const std::vector<MountRequest>& requests, const ApplyResult& result) {
  ApplyReport report;
  // With nothing ticked there is one alert and no summary, and failed stays false.
  if (requests.empty()) {
    report.refusals.push_back({tr("Nichts zu tun", "Nothing to do"), tr("Kein freies Laufwerk ist angehakt.", "No free drive is ticked.")});
    return report;
  }
  int mounted = 0;
  std::vector<std::string> failures;
  std::vector<std::string> not_entered;
  const std::string refused = tr("Nicht eingehängt", "Not mounted");
  // mount_partitions adds one row per request in order, so index i means the same partition in
  // both lists. The double bound keeps to the shorter one should they differ in length.
  for (std::size_t i = 0; i < requests.size() && i < result.rows.size(); ++i) {
    const MountRequest& p = requests[i];
    const MountOutcome& outcome = result.rows[i];
    switch (outcome.status) {
      case MountStatus::mounted:
        ++mounted;
        break;
      case MountStatus::no_uuid:
        report.refusals.push_back(
            {refused, tr(p.device + " hat keine UUID und kann daher keinen fstab-Eintrag erhalten; es wurde nicht eingehängt.",
                         p.device + " has no UUID and so cannot get an fstab entry; it was not mounted.")});
        break;
      // The problem is optional, so it is tested before it is dereferenced.
      case MountStatus::options_refused:
        report.refusals.push_back(
            {refused, tr(p.device + " wurde nicht eingehängt und nicht eingetragen: ",
                         p.device + " was neither mounted nor entered: ") +
                          (outcome.problem ? option_problem_text(*outcome.problem) : std::string())});
        break;
      case MountStatus::install_failed:
        failures.push_back(not_mounted(p.device) + "\n" + install_failure_text(outcome.install));
        break;
      case MountStatus::not_empty:
        report.refusals.push_back({refused, tr("Das Verzeichnis ist nicht leer!", "Directory is not empty!")});
        break;
      // The braces give the two local strings their own scope; without them the later case labels
      // would jump past their initialisation, which does not compile.
      case MountStatus::changed: {
        const std::string shown = holding(p.fs_type, p.uuid);
        const std::string now = holding(outcome.found.type, outcome.found.uuid);
        report.refusals.push_back(
            {refused, tr(p.device + " enthält nicht mehr, was die Liste zeigte (" + shown + "), sondern " + now +
                             ". Es wurde weder eingehängt noch in /etc/fstab eingetragen; die Liste ist neu eingelesen.",
                         p.device + " no longer holds what the list showed (" + shown + ") but " + now +
                             ". It was neither mounted nor entered into /etc/fstab; the list has been read again.")});
        break;
      }
      case MountStatus::mount_failed:
        // The reason is what mount said or why the mount point could not be made; when empty, no
        // blank second line is added.
        failures.push_back(not_mounted(p.device) + (outcome.reason.empty() ? "" : "\n" + outcome.reason));
        break;
      case MountStatus::entry_failed:
        // The drive is mounted here, yet it is not counted as such: the missing entry makes the
        // whole summary a failure.
        not_entered.push_back(p.device);
        break;
    }
  }
  // One failure outweighs any number of successes: three rows mounted and one failed give
  // "Mounting failed", naming only the failed one. Refused rows do not count here, so one mounted
  // and one refused give a success and an alert.
  if (!failures.empty() || !not_entered.empty()) {
    std::string detail = joined(failures, "\n\n");
    if (!not_entered.empty())
      detail += (detail.empty() ? "" : "\n\n") +
                tr("Eingehängt, aber /etc/fstab konnte nicht ergänzt werden für: ",
                   "Mounted, but /etc/fstab could not be updated for: ") +
                joined(not_entered, ", ");
    report.summary = ShownText{tr("Einhängen fehlgeschlagen", "Mounting failed"), detail};
    report.failed = true;
  } else if (mounted > 0) {
    report.summary = ShownText{tr("Erfolgreich ausgeführt!", "Successfully applied!"),
                               tr("Die Laufwerke wurden eingehängt.", "The drives have been mounted.")};
  }
  // When every row was refused, neither branch ran: the summary stays empty and the alerts stand
  // alone.
  return report;
}

}  // namespace kelvari
