// The writing job's commands, its worker thread and the hand-back of its status.
#include "flash/flash_job.hpp"

#include <utility>

#include "core/devices.hpp"
#include "core/worker.hpp"

namespace kelvari {

Command umount_target_command(const std::string& target) {
  return Command("umount").glob(target, "*").discard_stderr();
}

Command wipefs_target_command(const std::string& target) {
  return Command("wipefs").arg("-a").arg(target).discard_output();
}

Command dd_with_progress_command(const std::string& image, const std::string& target) {
  return Command("dd")
      .arg("if=" + image)
      .arg("of=" + target)
      .arg("bs=4M")
      .arg("status=progress")
      .arg("conv=fsync")
      .join_stderr();
}

Command dd_plain_command(const std::string& image, const std::string& target) {
  return Command("dd").arg("if=" + image).arg("of=" + target).arg("bs=4M").arg("conv=fsync");
}

Command sync_command() { return Command("sync"); }

int run_flash_job(const std::string& image, const std::string& target,
                  const std::function<int(const Command&)>& run_command) {
  run_command(umount_target_command(target));
  run_command(wipefs_target_command(target));
  int status = run_command(dd_with_progress_command(image, target));
  // An older dd rejects status=progress; any failure of the first write starts it again plainly.
  if (status != 0) status = run_command(dd_plain_command(image, target));
  run_command(sync_command());
  return status;
}

void launch_flash_job(const std::string& image, const std::string& target, std::function<void(int)> on_done) {
  run_in_worker<int>(
      [image, target] {
        // lsblk names a device-mapper disk by its mapper name, which is no node under /dev: dd
        // would create a regular file there, in memory, and report success. Only a block
        // device is written to.
        return is_block_device(target) ? run_flash_job(image, target) : 1;
      },
      std::move(on_done),
      // No thread could be started: the write ends at once as a failed one, so the progress
      // window does not stay open for ever.
      -1);
}

}  // namespace kelvari
