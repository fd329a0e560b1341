/*
 * Puts the progress, results and checksum findings of image writes and drive image jobs into
 * translated words. The functions keep no state and work from the facts they are given. Those
 * returning a string make it in the language of the moment; those returning a Text give a function
 * that makes the words anew at each call, which suits logs that are shown later. The drive image
 * functions at the end follow the same pattern as those for writing and share the step and size
 * texts with them.
 */
#include "flash/flash_texts.hpp"

#include <cmath>
#include <filesystem>
#include <format>

#include "core/sizes.hpp"
#include "core/texts.hpp"
#include "inventory/identity.hpp"

namespace kelvari {

namespace {

// Rounds up to whole seconds, so 0:00 appears only when nothing is left: 0.2 gives 0:01. Hours
// appear only when needed: 65 gives 1:05, and 3725 gives 1:02:05. The value must be finite, as the
// cast has no defined result otherwise; progress_text() returns early where its divisions would
// break this.
std::string duration(double seconds) {
  const auto total = static_cast<long long>(std::ceil(seconds));
  const long long hours = total / 3600, minutes = total / 60 % 60, rest = total % 60;
  if (hours > 0) return std::format("{}:{:02}:{:02}", hours, minutes, rest);
  return std::format("{}:{:02}", minutes, rest);
}

}  // namespace

std::string step_text(WriteStep step) {
  switch (step) {
    case WriteStep::writing:
      return _("Writing…");
    case WriteStep::flushing:
      return _("Flushing buffers…");
    case WriteStep::verifying:
      return _("Verifying…");
  }
  return {};
}

// Builds the line piece by piece and returns as soon as the next piece cannot be worked out: the
// amount, then the speed, then the time left. With 300 MB of 1200 MB done in 10 seconds, the speed
// is 30 MB/s and the remaining 900 MB take 30 seconds, shown as 0:30.
std::string progress_text(const WriteProgress& progress, double seconds) {
  if (progress.step == WriteStep::flushing) return {};
  // False only when the total is missing but the compressed file's size is there to measure by.
  const bool known = progress.total > 0 || progress.file_total == 0;
  std::string text = size_text(progress.done);
  if (known) text += _(" of ") + size_text(progress.total);
  // Below a quarter of a second the speed is mostly the start's noise.
  if (progress.done == 0 || seconds < 0.25) return text;
  // Above 0 here, since done and seconds both are after the check above, so it can be divided by.
  const double rate = static_cast<double>(progress.done) / seconds;
  text += " · " + size_text(static_cast<std::uint64_t>(rate)) + "/s";
  double left = 0;
  if (known) {
    // The amounts are unsigned: without the cap, a done beyond the total would wrap to a huge
    // remainder.
    left = static_cast<double>(progress.total - std::min(progress.done, progress.total)) / rate;
  } else {
    // Of an image whose size is not known, the part of the compressed file read tells.
    const double fraction = progress_fraction(progress);
    // Nothing of the file counted yet: dividing by 0 would give no usable time, so the line ends
    // with the speed.
    if (fraction <= 0) return text;
    // Takes the time spent as this fraction of the whole: 30 seconds at 0.25 leave 30 * 0.75 /
    // 0.25 = 90 seconds.
    left = seconds * (1 - fraction) / fraction;
  }
  text += " · " + fill(_("{1} left"), {duration(left)});
  return text;
}

std::string exact_size_text(std::uint64_t bytes) {
  return size_text(bytes) + " (" + std::to_string(bytes) + _(" bytes)");
}

// An empty model is left out and a size of 0 counts as unknown, so with neither the text is the
// device followed by "(size unknown)".
std::string drive_text(const std::string& device, const DriveFacts& facts) {
  std::string about = facts.model.empty() ? "" : facts.model + ", ";
  about += facts.size > 0 ? exact_size_text(facts.size) : _("size unknown");
  return device + " (" + about + ")";
}

std::string confirmation_detail(const std::string& device, const DriveFacts& facts) {
  return fill(_("The image will be written to {1}. Everything stored on this drive will be erased."), {drive_text(device, facts)});
}

std::string too_large_detail(std::uint64_t image_bytes, const std::string& device, const DriveFacts& facts) {
  return fill(_("The image ({1}) is larger than {2}. Nothing was written."), {exact_size_text(image_bytes), drive_text(device, facts)});
}

std::string drive_changed_write_detail(const std::string& device) {
  return drive_changed_text(device) + " " +
         _("Nothing was written; the lists have been read again.");
}

// Which fields of the result are read depends on the failure: offset is a position for most,
// file_offset counts only for a compressed image, and checksum_file and signed_by only for
// checksum and signature failures. A reason, where there is one, follows a colon.
std::string failure_detail(const WriteResult& result) {
  const std::string at = std::to_string(result.offset);
  const std::string reason = result.reason.empty() ? "" : ": " + result.reason;
  const std::string sums = std::filesystem::path(result.checksum_file).filename().string();
  switch (result.failure) {
    case WriteResult::Failure::none:
      return {};
    case WriteResult::Failure::image:
      // At byte 0 nothing was written yet: the image could not be opened at all.
      if (result.offset == 0 && !result.compressed)
        return _("The image could not be read") + reason;
      if (result.compressed) {
        // Two positions are given because they differ: offset counts decompressed bytes,
        // file_offset bytes of the compressed file.
        const std::string in_file = std::to_string(result.file_offset);
        return fill(_("The image could not be read at byte {1} (decompressing, byte {2} of the compressed file)"), {at, in_file}) +
               reason;
      }
      return fill(_("The image could not be read at byte {1}"), {at}) +
             reason;
    case WriteResult::Failure::target:
      return _("The drive could not be opened") + reason;
    case WriteResult::Failure::write:
      return fill(_("Writing failed at byte {1}"), {at}) + reason;
    case WriteResult::Failure::flush:
      return _("The buffers could not be flushed") + reason;
    case WriteResult::Failure::read_back:
      return fill(_("Reading back failed at byte {1}"), {at}) + reason;
    case WriteResult::Failure::mismatch:
      return fill(_("Verification failed: the drive differs from the image at byte {1}."), {at});
    case WriteResult::Failure::checksum:
      return fill(_("The image is damaged: its SHA-256 checksum does not match {1}. The drive should not be used; download the image again."), {sums});
    case WriteResult::Failure::signature:
      return fill(_("The signature of {1} is not valid (key {2}): the checksums are not the published ones. Nothing was erased."), {sums, result.signed_by});
    case WriteResult::Failure::too_large:
      // Here offset is the amount after which the image still had not ended, so it is shown as a
      // size and not as a position.
      return fill(_("The image does not fit on the drive: it had not ended after {1} (this format does not record its size beforehand). The drive holds an incomplete image."), {exact_size_text(result.offset)});
  }
  // Reached only by a value outside the cases above; a new failure needs its own case, or its
  // detail is empty.
  return {};
}

std::string image_format_text(ImageFormat format) {
  const std::string& name = image_format_name(format);
  return name.empty() ? _("uncompressed") : name;
}

// The returned function can be called long after the result is gone, so it holds its own copy. The
// copy's log is emptied: failure_detail() does not read it, and a text kept in a log would
// otherwise carry a second log along.
Text failure_text(const WriteResult& result) {
  WriteResult facts = result;
  facts.log = {};
  return [facts] { return failure_detail(facts); };
}

std::string checksum_matches_text() { return _("Checksum matches"); }

std::string signed_by_text(const std::string& key) { return fill(_("signed by {1}"), {key}); }

// Only a bad signature makes signature_refusal() refuse the write; a missing signature or one by a
// key not installed is just named here.
std::string checksum_found_text(const ChecksumFound& found) {
  if (!found.found()) return _("No checksum found");
  const std::string file = std::filesystem::path(found.file).filename().string();
  switch (found.signature) {
    case SignatureCheck::verified:
      return fill(_("Checksum found ({1}, signed)"), {file});
    case SignatureCheck::unknown_key:
      return fill(_("Checksum found ({1}, signed with a key that is not installed)"), {file});
    case SignatureCheck::bad:
      return fill(_("Checksum found ({1}), but its signature is not valid"), {file});
    case SignatureCheck::none:
      // An unsigned checksum file gets the plain sentence after the switch.
      break;
  }
  return fill(_("Checksum found ({1})"), {file});
}

std::string eject_option_text() { return _("Eject when done"); }

// Empty when no checksum matched and no eject was tried. With both, the sentences follow one
// another: "Checksum matches (signed by …). The drive has been ejected and can be pulled out now."
std::string success_detail(const WriteResult& result) {
  std::string text;
  if (result.checksum == WriteResult::Checksum::matched) {
    text = checksum_matches_text();
    if (!result.signed_by.empty()) text += " (" + signed_by_text(result.signed_by) + ")";
    text += ".";
  }
  // Puts a space before a sentence only when another one precedes it.
  auto add = [&text](const std::string& sentence) { text += (text.empty() ? "" : " ") + sentence; };
  if (result.eject == WriteResult::Eject::ejected)
    add(_("The drive has been ejected and can be pulled out now."));
  else if (result.eject == WriteResult::Eject::not_possible)
    add(_("The drive could not be ejected") +
        (result.eject_reason.empty() ? "" : ": " + result.eject_reason) + ".");
  return text;
}

// The job shares its steps with image writing, but its writing step is the one that reads the
// drive, so that step alone gets other words.
std::string drive_image_step_text(WriteStep step) {
  if (step == WriteStep::writing) return _("Reading the drive…");
  return step_text(step);
}

std::string drive_image_success_detail(const DriveImageResult& result, const std::string& file) {
  std::string text = fill(_("The drive ({1}) has been saved as {2} ({3})."), {exact_size_text(result.bytes), file, exact_size_text(result.file_bytes)});
  if (!result.checksum_file.empty())
    text += " " + fill(_("Its checksum is in {1}."), {result.checksum_file});
  return text;
}

// Holds a copy without the log, for the same reasons as failure_text().
Text drive_image_failure_text(const DriveImageResult& result) {
  DriveImageResult facts = result;
  facts.log = {};
  return [facts] { return drive_image_failure_detail(facts); };
}

std::string drive_image_failure_detail(const DriveImageResult& result) {
  const std::string at = std::to_string(result.offset);
  const std::string reason = result.reason.empty() ? "" : ": " + result.reason;
  switch (result.failure) {
    case DriveImageResult::Failure::none:
      return {};
    case DriveImageResult::Failure::same_drive:
      return _("The file would be on the drive being read. Choose a place on another drive.");
    case DriveImageResult::Failure::no_room:
      // A needed size tells the two cases apart: with one, the room was found too small beforehand
      // and both amounts are shown; with 0, the room ran out on the way and offset tells how much
      // of the drive had been dealt with.
      if (result.needed > 0)
        return fill(_("The target has too little room: {1} needed, {2} free. Nothing was saved."), {exact_size_text(result.needed), exact_size_text(result.available)});
      return fill(_("The target ran out of room after byte {1} of the drive; the file has been removed."), {at});
    case DriveImageResult::Failure::source:
      return fill(_("The drive could not be read at byte {1}"), {at}) +
             reason;
    case DriveImageResult::Failure::target:
      return _("The file could not be created") + reason;
    case DriveImageResult::Failure::write:
      return _("Writing the file failed") + reason;
    case DriveImageResult::Failure::compress:
      return _("Compressing failed") + reason;
    case DriveImageResult::Failure::read_back:
      return _("The file could not be read back") + reason;
    case DriveImageResult::Failure::mismatch:
      return fill(_("Verification failed: the file differs from the drive at byte {1}; it has been removed."), {at});
    case DriveImageResult::Failure::stopped:
      return _("Stopped; the incomplete file has been removed.");
  }
  return {};
}

}  // namespace kelvari
