/*
 * Frees a drive before an image is written to it and lets go of it afterwards, by running system
 * tools and looking the device up in sysfs. release_drive unmounts the nodes that drive_nodes
 * lists and then wipes the signatures, in that order because wipefs refuses a device that is in
 * use. What went wrong there is kept only in the caller's StepLog, whereas eject_drive also
 * returns a reason, with an empty string as success. The sys argument moves only the sysfs
 * lookups; the commands act on the device node as given.
 */
#include "flash/write_target.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/process.hpp"
#include "core/strings.hpp"
#include "core/texts.hpp"
#include "inventory/block_sysfs.hpp"

namespace kelvari {

std::vector<std::string> drive_nodes(const std::string& device, const std::string& sys) {
  std::vector<std::string> nodes{device};
  for (const auto& partition : partitions_of(device, sys)) nodes.push_back(partition.node);
  return nodes;
}

Argv umount_nodes_command(const std::vector<std::string>& nodes) {
  // --all-targets: a drive mounted in two places is unmounted from both.
  Argv argv{"umount", "--all-targets"};
  argv.insert(argv.end(), nodes.begin(), nodes.end());
  return argv;
}

Argv wipefs_target_command(const std::string& target) { return {"wipefs", "-a", target}; }

void release_drive(const std::string& device, StepLog& log, const std::string& sys) {
  RunOptions unmount;
  unmount.out = Output::discard;
  unmount.err = Output::discard;
  unmount.log = &log;
  // Its complaints are read below, so they come in its own English words.
  unmount.environment = {"LC_ALL=C"};
  unmount.step = [] { return _("Unmount the drive and its partitions"); };
  const RunResult unmounted = run_program(umount_nodes_command(drive_nodes(device, sys)), unmount);
  // umount fails for every node that was not mounted, which is what it is for: only another
  // complaint (a mount that stays busy) means something stays mounted.
  Step& step = log.last();
  const bool only_unmounted = std::all_of(step.output.begin(), step.output.end(), [](const std::string& line) {
    return line.find(": not mounted") != std::string::npos;
  });
  // all_of is true for an empty output, so without started() a umount that never ran could pass
  // for one that found nothing mounted.
  if (!unmounted.ok() && unmounted.started() && only_unmounted) {
    step.ok = true;
    step.meaning = [] {
      return _("Nothing stays mounted; umount names what was not mounted.");
    };
  } else if (!unmounted.ok()) {
    step.meaning = [] {
      return _("What stays mounted keeps the drive from being opened.");
    };
  }

  RunOptions wipe;
  wipe.out = Output::discard;
  wipe.err = Output::discard;
  wipe.log = &log;
  wipe.step = [] { return _("Erase the old signatures"); };
  run_program(wipefs_target_command(device), wipe);
}

Argv eject_command(const std::string& device) { return {"eject", device}; }

std::string eject_drive(const std::string& device, StepLog& log, const std::string& sys) {
  RunOptions options;
  options.out = Output::discard;
  options.err = Output::capture;
  options.log = &log;
  options.step = [] { return _("Eject the drive"); };
  const RunResult ejected = run_program(eject_command(device), options);
  if (ejected.ok()) return {};
  // If sysfs_name gives sdb, this is <sys>/block/sdb/device/delete. A disk without that entry
  // skips the second way and returns eject's own reason.
  const std::filesystem::path remove = sys + "/block/" + sysfs_name(device) + "/device/delete";
  std::error_code error;
  if (std::filesystem::exists(remove, error)) {
    const std::string path = remove.string();
    log.begin([path] { return fill(_("Delete the disk through sysfs ({1})"), {path}); });
    std::ofstream out(remove);
    out << "1\n";
    // The stream buffers the write, so a refusal by the kernel shows in its state only after the
    // flush. A file that could not be opened leaves the stream failed too.
    out.flush();
    const bool deleted = static_cast<bool>(out);
    log.finish(deleted, deleted ? Text{} : Text([] { return _("The kernel refused."); }));
    if (deleted) return {};
  }
  std::string reason = !ejected.started() ? system_message(ejected.start_error)
                                          : last_lines(ejected.err, 1);
  // An empty reason would read as success to the caller, so an eject that fails silently with
  // status 1 gives "eject ended with status 1".
  if (reason.empty()) reason = "eject ended with status " + std::to_string(ejected.status);
  return reason;
}

DriveFacts drive_facts(const std::string& device, const std::string& sys) {
  DriveFacts facts;
  if (const auto entry = read_block_entry(sysfs_name(device), sys)) {
    facts.size = entry->size_bytes();
    facts.model = entry->model;
  }
  return facts;
}

}  // namespace kelvari
