#include "mount/mounting_texts.hpp"

#include "filesystems/installer.hpp"
#include "mount/mount_options_texts.hpp"

namespace kelvari {

namespace {

// What a refused device holds now, as the changed-device warning names it.
std::string holding(const std::optional<std::string>& type, const std::string& uuid) {
  if (!type || type->empty()) return p_("what a device holds", "no filesystem");
  return *type + ", UUID " + (uuid.empty() ? _("none") : uuid);
}

std::string not_mounted(const std::string& device) {
  return _("Could not be mounted: ") + device;
}

}  // namespace

std::string apply_button_text() {
  return _("Mount selected drives & update fstab");
}

Text reread_step(const std::string& device) {
  return [device] { return fill(_("Read {1} again"), {device}); };
}

Text reread_meaning(const std::string& listed_type, const std::string& listed_uuid, const std::optional<DeviceTags>& now) {
  return [listed_type, listed_uuid, now] {
    const std::string listed = holding(listed_type, listed_uuid);
    if (!now) return _("Could not be read.");
    if (now->uuid == listed_uuid && now->type == listed_type)
      return fill(_("{1}, as the list showed"), {listed});
    const std::string found = holding(now->type, now->uuid);
    return fill(_("Now holds {1}, not {2}"), {found, listed});
  };
}

ApplyReport apply_report(const std::vector<MountRequest>& requests, const ApplyResult& result) {
  ApplyReport report;
  if (requests.empty()) {
    report.refusals.push_back({_("Nothing to do"), _("No free drive is ticked.")});
    return report;
  }
  int mounted = 0;
  std::vector<std::string> failures;
  std::vector<std::string> not_entered;
  const std::string refused = _("Not mounted");
  for (std::size_t i = 0; i < requests.size() && i < result.rows.size(); ++i) {
    const MountRequest& p = requests[i];
    const MountOutcome& outcome = result.rows[i];
    switch (outcome.status) {
      case MountStatus::mounted:
        ++mounted;
        break;
      case MountStatus::no_uuid:
        report.refusals.push_back(
            {refused, fill(_("{1} has no UUID and so cannot get an fstab entry; it was not mounted."), {p.device})});
        break;
      case MountStatus::options_refused:
        report.refusals.push_back(
            {refused, fill(_("{1} was neither mounted nor entered: "), {p.device}) +
                          (outcome.problem ? option_problem_text(*outcome.problem) : std::string())});
        break;
      case MountStatus::install_failed:
        failures.push_back(not_mounted(p.device) + "\n" + install_failure_text(outcome.install));
        break;
      case MountStatus::not_empty:
        report.refusals.push_back({refused, _("Directory is not empty!")});
        break;
      case MountStatus::changed: {
        const std::string shown = holding(p.fs_type, p.uuid);
        const std::string now = holding(outcome.found.type, outcome.found.uuid);
        report.refusals.push_back(
            {refused, fill(_("{1} no longer holds what the list showed ({2}) but {3}. It was neither mounted nor entered into /etc/fstab; the list has been read again."), {p.device, shown, now})});
        break;
      }
      case MountStatus::mount_failed:
        failures.push_back(not_mounted(p.device) + (outcome.reason.empty() ? "" : "\n" + outcome.reason));
        break;
      case MountStatus::entry_failed:
        not_entered.push_back(p.device);
        break;
    }
  }
  if (!failures.empty() || !not_entered.empty()) {
    std::string detail = joined(failures, "\n\n");
    if (!not_entered.empty())
      detail += (detail.empty() ? "" : "\n\n") +
                _("Mounted, but /etc/fstab could not be updated for: ") +
                joined(not_entered, ", ");
    report.summary = ShownText{_("Mounting failed"), detail};
    report.failed = true;
  } else if (mounted > 0) {
    report.summary = ShownText{_("Successfully applied!"),
                               _("The drives have been mounted.")};
  }
  return report;
}

}  // namespace kelvari
