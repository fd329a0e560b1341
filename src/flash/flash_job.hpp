// The image-writing job: the commands that put an image onto a drive, the worker thread that
// runs them off the interface thread, and the hand-back of its status.
#pragma once

#include <functional>
#include <string>

#include "core/command.hpp"

namespace kelvari {

// Unmounts the drive and everything whose node begins with its path (its partitions); the
// pattern stays outside the quotes so that the shell expands it.
Command umount_target_command(const std::string& target);
Command wipefs_target_command(const std::string& target);
// The write with dd's progress lines on our standard output.
Command dd_with_progress_command(const std::string& image, const std::string& target);
// The same write for a dd that does not know status=progress.
Command dd_plain_command(const std::string& image, const std::string& target);
Command sync_command();

// Runs the job's commands in order through run_command and returns the job's status: that of
// the first write when it succeeded, otherwise that of the plain second write. The other
// commands' statuses do not matter.
int run_flash_job(const std::string& image, const std::string& target,
                  const std::function<int(const Command&)>& run_command = run);

// Starts run_flash_job on a worker thread with its own copies of both paths; a target that is
// no block device fails at once, without running anything. When the job ends, on_done gets its
// status on the interface thread from an idle callback (default idle priority); -1 when no
// thread could be started.
void launch_flash_job(const std::string& image, const std::string& target, std::function<void(int)> on_done);

}  // namespace kelvari
