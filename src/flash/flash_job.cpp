#include "flash/flash_job.hpp"

#include <cerrno>
#include <system_error>
#include <utility>

#include "core/devices.hpp"
#include "core/jobs.hpp"
#include "core/strings.hpp"
#include "flash/checksum.hpp"
#include "flash/image_source.hpp"
#include "flash/write_target.hpp"

namespace kelvari {

std::optional<WriteResult> signature_refusal(const ChecksumFound& checksum) {
  if (checksum.signature != SignatureCheck::bad) return std::nullopt;
  WriteResult refused{WriteResult::Failure::signature, 0, ""};
  refused.checksum_file = checksum.file;
  refused.signed_by = checksum.signed_by;
  return refused;
}

WriteResult run_flash_job(const std::string& image, const std::string& target, const WriteOptions& options,
                          const std::function<void(const WriteProgress&)>& on_progress) {
  const ImageSize size = image_size(image);
  if (!size.ok()) return WriteResult{WriteResult::Failure::image, 0, size.error};
  WriteOptions checked = options;
  ChecksumFound checksum;
  if (options.find_checksum && options.expected_sha256.empty()) {
    checksum = find_checksum(image, options.key_dir);
    // The page refused this before the confirmation; the files may have changed since.
    if (auto refused = signature_refusal(checksum)) return *refused;
    checked.expected_sha256 = checksum.sha256;
    checked.checksum_of_decompressed = checksum.of_decompressed;
  }
  release_drive(target);
  WriteResult result = write_image(image, target, checked, on_progress);
  result.checksum_file = checksum.file;
  if (checksum.signature == SignatureCheck::verified) result.signed_by = checksum.signed_by;
  if (result.ok() && options.eject) {
    result.eject_reason = eject_drive(target);
    result.eject = result.eject_reason.empty() ? WriteResult::Eject::ejected : WriteResult::Eject::not_possible;
  }
  return result;
}

void launch_flash_job(JobLayer& jobs, const std::string& image, const std::string& target, const WriteOptions& options,
                      std::function<void(const WriteProgress&)> on_progress, std::function<void(WriteResult)> on_done) {
  jobs.run<WriteResult, WriteProgress>(
      [image, target, options](const JobContext&, const Publish<WriteProgress>& publish) {
        // lsblk names a device-mapper disk by its mapper name, which is no node under /dev: a
        // write would create a regular file there, in memory, and report success. Only a
        // block device is written to.
        if (!is_block_device(target))
          return WriteResult{WriteResult::Failure::target, 0, system_message(ENOTBLK)};
        return run_flash_job(image, target, options, [&](const WriteProgress& progress) { publish(progress); });
      },
      std::move(on_progress), std::move(on_done),
      // No thread could be started: the write ends at once as a failed one, so the progress
      // window does not stay open for ever.
      WriteResult{WriteResult::Failure::write, 0, system_message(EAGAIN)}, JobLayer::Hold::keep_open);
}

}  // namespace kelvari
