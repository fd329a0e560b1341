// What the image writer tells the user, in the language in force: the step and the progress line
// of the progress window, the confirmation before a write, the refusal of an image that does not
// fit, and why a write failed.
#pragma once

#include <cstdint>
#include <string>

#include "core/texts.hpp"

#include "flash/drive_image_job.hpp"
#include "flash/checksum.hpp"
#include "flash/image_source.hpp"
#include "flash/image_writer.hpp"
#include "flash/write_target.hpp"

namespace kelvari {

// "Schreibe…" / "Writing…", "Puffer werden geschrieben…" / "Flushing buffers…",
// "Prüfe…" / "Verifying…".
std::string step_text(WriteStep step);

// "11.9 MiB of 38.1 MiB · 7.9 MiB/s · 0:04 left" for the step's bytes after `seconds` of it; the
// speed and the time left once there is a measurement to give them. Empty while flushing.
std::string progress_text(const WriteProgress& progress, double seconds);

// "38.1 MiB (40000000 bytes)": short (size_text) and exact, so two sizes that round alike still differ.
std::string exact_size_text(std::uint64_t bytes);

// "/dev/sdb (Ultra Fit, 28.6 GiB (30752636928 bytes))": the drive as the confirmation names it.
std::string drive_text(const std::string& device, const DriveFacts& facts);

// The confirmation's detail: which drive, and that everything on it is lost.
std::string confirmation_detail(const std::string& device, const DriveFacts& facts);

// Why the image is not written: both sizes.
std::string too_large_detail(std::uint64_t image_bytes, const std::string& device, const DriveFacts& facts);

// Why a confirmed write did not start: the target is no longer the drive that was confirmed.
std::string drive_changed_write_detail(const std::string& device);

// The detail shown with "Fehler!" / "Error!": the failing step, the byte where it stopped (and
// for a compressed image the byte of the file where the decompressor stopped) and the system's
// or the decompressor's message; for a checksum that does not match, that the image is damaged
// and the drive should not be used.
std::string failure_detail(const WriteResult& result);
// The same, made when shown (for the record of a step).
Text failure_text(const WriteResult& result);

// The image's format for the record of a write: the compression's name ("xz"), or
// "unkomprimiert" / "uncompressed".
std::string image_format_text(ImageFormat format);

// "Prüfsumme stimmt" / "Checksum matches".
std::string checksum_matches_text();
// "signiert von void-release-20240314" / "signed by void-release-20240314".
std::string signed_by_text(const std::string& key);
// What was found beside the image before the write: "Prüfsumme gefunden (sha256sum.txt,
// signiert)" / "Checksum found (sha256sum.txt, signed)", without ", signiert" when it is not
// signed, with a remark when the signature's key is not installed or the signature is bad;
// "Keine Prüfsumme gefunden" / "No checksum found" when none names the image.
std::string checksum_found_text(const ChecksumFound& found);
// The tick of the page: "Nach dem Schreiben auswerfen" / "Eject when done".
std::string eject_option_text();
// The detail shown with "Erfolgreich!" / "Success!": the checksum that matched (and who signed
// it), that the drive was ejected and can be pulled out, or why it could not be ejected. Empty
// when there is nothing to add.
std::string success_detail(const WriteResult& result);

// The drive image's step: "Lese Laufwerk…" / "Reading the drive…", then the flush and the
// check as for a write.
std::string drive_image_step_text(WriteStep step);
// What a saved drive image says: where the image is, how large, that it was verified, and where
// its checksum line went.
std::string drive_image_success_detail(const DriveImageResult& result, const std::string& file);
// Why saving a drive image failed or did not start.
std::string drive_image_failure_detail(const DriveImageResult& result);
// The same, made when shown (for the record of a step).
Text drive_image_failure_text(const DriveImageResult& result);

}  // namespace kelvari
