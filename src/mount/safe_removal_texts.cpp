#include "mount/safe_removal_texts.hpp"

#include "core/texts.hpp"

namespace kelvari {

namespace {

std::string process_lines(const std::vector<Holder>& processes) {
  std::string lines;
  for (const Holder& process : processes) lines += "\n" + process.name + " (PID " + std::to_string(process.pid) + ")";
  return lines;
}

// What a refused removal did to this namespace's mounts.
std::string nothing_switched_off(const RemovalResult& result) {
  if (result.unmounted.empty())
    return _("Nothing was unmounted or switched off.");
  const std::string points = joined(result.unmounted, ", ");
  return fill(_("Already unmounted here: {1}. Nothing was switched off."), {points});
}

std::string users_detail(const RemovalResult& result) {
  std::string text;
  for (const OtherNamespace& other : result.elsewhere) {
    text += _("Mounted in another mount namespace (such as a container or a service with mounts of its own):");
    for (const MountElsewhere& mount : other.mounts)
      text += "\n" + fill(_("{1} at {2}"), {mount.node, mount.mount_point});
    if (!other.processes.empty())
      text += "\n\n" + _("These programs run there:") + process_lines(other.processes);
    if (other.more == 1)
      text += "\n" + _("… and one more program.");
    else if (other.more > 1)
      text += "\n" + fill(_("… and {1} more programs."), {std::to_string(other.more)});
    text += "\n\n";
  }
  if (!result.writers.empty()) {
    text += _("These programs have the drive open for writing:");
    for (const OpenNode& writer : result.writers)
      text += "\n" + writer.process.name + " (PID " + std::to_string(writer.process.pid) + "): " + writer.node;
    text += "\n\n";
  }
  return text + nothing_switched_off(result) + " " +
         (result.elsewhere.empty()
              ? _("Close them and try again.")
              : _("Unmount it there or end those programs, then try again."));
}

}  // namespace

Text users_check_step(const std::string& disk) {
  return [disk] { return fill(_("Look for anything else that uses {1}"), {disk}); };
}

Text claim_step(const std::string& disk) {
  return [disk] {
    return fill(_("Look again, and open {1} exclusively"), {disk});
  };
}

Text writers_check_step(const std::string& disk) {
  return [disk] {
    return fill(_("Look for programs still writing to {1}"), {disk});
  };
}

Text removal_check_meaning(const RemovalResult& result, bool stopped) {
  return [stopped, status = result.status, used_by = result.used_by, elsewhere = result.elsewhere,
          writers = result.writers, held_node = result.held_node, holders = result.holders] {
    if (!stopped) return _("Nothing else uses it.");
    std::vector<std::string> found;
    switch (status) {
      case RemovalStatus::system_disk:
        return _("It carries the running system.");
      case RemovalStatus::in_use:
        return fill(_("Used by {1}"), {used_by});
      case RemovalStatus::held_exclusively:
        return fill(_("The kernel will not release {1}."), {held_node}) +
               (holders.empty() ? "" : "\n" + _("These programs have it open:") + process_lines(holders));
      default:
        break;
    }
    std::string text;
    for (const OtherNamespace& other : elsewhere)
      for (const MountElsewhere& mount : other.mounts)
        text += "\n" + fill(_("Mounted in another mount namespace: {1} at {2}"), {mount.node, mount.mount_point});
    for (const OpenNode& writer : writers)
      text += "\n" + _("Open for writing: ") + writer.process.name + " (PID " +
              std::to_string(writer.process.pid) + "): " + writer.node;
    return text.empty() ? text : text.substr(1);
  };
}

Text removal_umount_step(const std::string& mount_point) {
  return [mount_point] { return fill(_("Unmount {1}"), {mount_point}); };
}

Text holders_step(const std::string& mount_point) {
  return [mount_point] {
    return fill(_("Look for programs that use {1}"), {mount_point});
  };
}

Text holders_meaning(const std::vector<Holder>& holders) {
  return [holders] {
    return holders.empty() ? _("None found.") : _("Found:") + process_lines(holders);
  };
}

Text unmounted_check_step(const std::string& disk) {
  return [disk] {
    return fill(_("Check that nothing of {1} is mounted any more"), {disk});
  };
}

Text still_mounted_meaning(const std::vector<std::string>& mount_points) {
  return [mount_points] {
    return mount_points.empty() ? _("Nothing is mounted any more.")
                                : _("Still mounted: ") + joined(mount_points, ", ");
  };
}

Text flush_step(const std::string& disk) {
  return [disk] { return fill(_("Write everything to {1}"), {disk}); };
}

Text power_off_step(const std::string& file) {
  return [file] { return fill(_("Switch off: write 1 to {1}"), {file}); };
}

std::string safe_removal_button_text() { return _("Safely Remove"); }

std::string safe_removal_heading(const RemovalResult& result) {
  switch (result.status) {
    case RemovalStatus::removed:
    case RemovalStatus::flushed_only:
    case RemovalStatus::power_off_failed:
      return _("The drive can be removed");
    case RemovalStatus::busy:
      return _("The drive is still in use");
    case RemovalStatus::in_use:
    case RemovalStatus::mounted_elsewhere:
    case RemovalStatus::open_for_writing:
    case RemovalStatus::held_exclusively:
      return _("The drive is still in use");
    case RemovalStatus::system_disk:
      return _("The drive carries the running system");
    default:
      return _("The drive could not be removed safely");
  }
}

std::string safe_removal_detail(const std::string& disk, const RemovalResult& result) {
  switch (result.status) {
    case RemovalStatus::removed:
      return fill(_("Everything is written and {1} is switched off. It can be pulled out now."), {disk});
    case RemovalStatus::flushed_only:
      return fill(_("{1} is unmounted and everything is written. It cannot be switched off (a loop device, or a drive the kernel offers no way to switch off); it can be pulled out now."), {disk});
    case RemovalStatus::busy: {
      std::string holders;
      for (const Holder& holder : result.holders)
        holders += "\n" + holder.name + _(" (PID ") + std::to_string(holder.pid) + ")";
      return fill(_("{1} cannot be unmounted; these programs still use it:\n{2}\n\nClose them and try again."), {result.busy_mount, holders});
    }
    case RemovalStatus::mounted_elsewhere:
    case RemovalStatus::open_for_writing:
      return users_detail(result);
    case RemovalStatus::held_exclusively:
      return fill(_("{1} is still in use: the kernel will not release it. It is still mounted somewhere (such as in a mount namespace where no program runs any more), or a program holds it exclusively."), {result.held_node}) +
             (result.holders.empty()
                  ? ""
                  : "\n\n" + _("These programs have it open:") + process_lines(result.holders)) +
             "\n\n" + nothing_switched_off(result);
    case RemovalStatus::in_use:
      return fill(_("Used by {1}. Release it first, then try again."), {result.used_by});
    case RemovalStatus::system_disk:
      return fill(_("{1} is not switched off."), {disk});
    case RemovalStatus::not_a_disk:
      return fill(_("The kernel knows no drive {1} (any more)."), {disk});
    case RemovalStatus::unmount_failed:
      return fill(_("{1} could not be unmounted."), {result.busy_mount}) +
             (result.said.empty() ? "" : "\n\n" + result.said);
    case RemovalStatus::flush_failed:
      return _("The data could not be written to the drive. Do not pull it out yet.\n\n") +
             result.said;
    case RemovalStatus::power_off_failed:
      return fill(_("{1} is unmounted and everything is written, but it could not be switched off. It can be pulled out.\n\n"), {disk}) +
             result.said;
  }
  return {};
}

}  // namespace kelvari
