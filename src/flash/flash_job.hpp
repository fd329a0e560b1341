// The image-writing job: its steps on the worker thread (free the drive, copy, flush, read back),
// its progress through the job layer's one channel, and the hand-back of its result.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/jobs.hpp"
#include "flash/checksum.hpp"
#include "flash/image_writer.hpp"

namespace kelvari {

// The write's refusal of a checksum file whose signature is bad (Failure::signature, with the
// checksum file and the key that did not sign it), or none: a signature by a key that is not
// installed, or none at all, is no reason to refuse. Asked before the confirmation as well as
// by the job itself, so both refuse with the same words.
std::optional<WriteResult> signature_refusal(const ChecksumFound& checksum);

// Looks for the image's checksum file (options.find_checksum) and refuses a checksum file whose
// signature is bad; then frees the drive (unmounts it and its partitions, wipes its
// signatures), writes the image while hashing it when a checksum was found, and, unless options
// turn it off, reads it back; with options.eject it ejects the drive after all that succeeded.
// An image whose size cannot be learned (a truncated download) or a bad signature leaves the
// drive untouched.
WriteResult run_flash_job(const std::string& image, const std::string& target, const WriteOptions& options,
                          const std::function<void(const WriteProgress&)>& on_progress = {});

// Runs run_flash_job on a worker thread with its own copies of the paths and options; a target
// that is no block device fails at once, without running anything. on_progress gets the newest
// report on the interface thread (at most one a turn of its main loop, the last one before the
// result); on_done gets the result there, also when no thread could be started.
void launch_flash_job(JobLayer& jobs, const std::string& image, const std::string& target, const WriteOptions& options,
                      std::function<void(const WriteProgress&)> on_progress, std::function<void(WriteResult)> on_done);

}  // namespace kelvari
