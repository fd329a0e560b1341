#include "flash/flash_job.hpp"

#include <cerrno>
#include <system_error>
#include <utility>

#include "core/devices.hpp"
#include "core/jobs.hpp"
#include "core/strings.hpp"
#include "core/texts.hpp"
#include "flash/checksum.hpp"
#include "flash/flash_texts.hpp"
#include "flash/image_source.hpp"
#include "flash/write_target.hpp"
#include "inventory/destructive_log.hpp"

namespace kelvari {

namespace {

// Why a write failed, in English, for the system log.
std::string reason_for_log(const WriteResult& result) {
  const std::string at = std::to_string(result.offset);
  const std::string reason = result.reason.empty() ? "" : ": " + result.reason;
  switch (result.failure) {
    case WriteResult::Failure::none:
      return {};
    case WriteResult::Failure::image:
      return "the image could not be read at byte " + at +
             (result.compressed ? " (byte " + std::to_string(result.file_offset) + " of the compressed file)" : "") +
             reason;
    case WriteResult::Failure::target:
      return "the drive could not be opened" + reason;
    case WriteResult::Failure::write:
      return "write error at byte " + at + reason;
    case WriteResult::Failure::flush:
      return "the buffers could not be flushed" + reason;
    case WriteResult::Failure::read_back:
      return "reading back failed at byte " + at + reason;
    case WriteResult::Failure::mismatch:
      return "the drive differs from the image at byte " + at;
    case WriteResult::Failure::checksum:
      return "the image's SHA-256 does not match " + result.checksum_file + " (the image is damaged)";
    case WriteResult::Failure::signature:
      return "the signature of " + result.checksum_file + " is not valid";
    case WriteResult::Failure::too_large:
      return "the image did not end within the drive's " + at + " bytes";
  }
  return {};
}

// What the look for the checksum file found, for the record.
Text checksum_meaning(const ChecksumFound& found) {
  return [found] {
    std::string text = checksum_found_text(found);
    if (!found.found()) return text;
    text += ": " + found.file;
    if (found.of_decompressed) text += _(", for the decompressed image");
    if (!found.signed_by.empty()) text += _(", key ") + found.signed_by;
    return text;
  };
}

Text size_meaning(const std::string& image, const ImageSize& size) {
  return [format_of_image = image_format(image), size] {
    const std::string format = image_format_text(format_of_image);
    if (!size.known)
      return fill(_("{1}: the size is not recorded beforehand; it is checked while it is written."), {format});
    return fill(_("{1}, {2} for the drive"), {format, exact_size_text(size.bytes)});
  };
}

}  // namespace

std::optional<WriteResult> signature_refusal(const ChecksumFound& checksum) {
  if (checksum.signature != SignatureCheck::bad) return std::nullopt;
  WriteResult refused{WriteResult::Failure::signature, 0, ""};
  refused.checksum_file = checksum.file;
  refused.signed_by = checksum.signed_by;
  return refused;
}

WriteResult run_flash_job(const std::string& image, const std::string& target, const WriteOptions& options,
                          const std::function<void(const WriteProgress&)>& on_progress) {
  StepLog log;
  log.begin([image] { return _("Open the image: ") + image; });
  const ImageSize size = image_size(image);
  if (!size.ok()) {
    WriteResult failed{WriteResult::Failure::image, 0, size.error};
    log.finish(false, failure_text(failed));
    failed.log = std::move(log);
    return failed;
  }
  log.finish(true, size_meaning(image, size));
  WriteOptions checked = options;
  ChecksumFound checksum;
  if (options.find_checksum && options.expected_sha256.empty()) {
    log.begin([] { return _("Look for a checksum file and check its signature"); });
    checksum = find_checksum(image, options.key_dir);
    log.finish(checksum.signature != SignatureCheck::bad, checksum_meaning(checksum));
    // The page refused this before the confirmation; the files may have changed since.
    if (auto refused = signature_refusal(checksum)) {
      refused->log = std::move(log);
      return *refused;
    }
    checked.expected_sha256 = checksum.sha256;
    checked.checksum_of_decompressed = checksum.of_decompressed;
  }
  // Opened before the drive is released: a checksum's hash starts meanwhile.
  std::unique_ptr<ImageSource> source = open_image_for_write(image, checked);
  // From here on the drive is changed.
  release_drive(target, log);
  WriteResult result = write_image(image, target, checked, on_progress, std::move(source));
  log.append(result.log);
  result.log = std::move(log);
  result.checksum_file = checksum.file;
  if (checksum.signature == SignatureCheck::verified) result.signed_by = checksum.signed_by;
  log_destructive_step(target, "write of " + image, result.ok(), reason_for_log(result));
  if (result.ok() && options.eject) {
    result.eject_reason = eject_drive(target, result.log);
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
        if (!is_block_device(target)) {
          WriteResult refused{WriteResult::Failure::target, 0, system_message(ENOTBLK)};
          refused.log.begin([target] { return _("Check the target: ") + target; });
          refused.log.finish(false, failure_text(refused));
          return refused;
        }
        return run_flash_job(image, target, options, [&](const WriteProgress& progress) { publish(progress); });
      },
      std::move(on_progress), std::move(on_done),
      // No thread could be started: the write ends at once as a failed one, so the progress
      // window does not stay open for ever.
      WriteResult{WriteResult::Failure::write, 0, system_message(EAGAIN)}, JobLayer::Hold::keep_open);
}

}  // namespace kelvari
