// What the image writer tells the user, in the language in force: the step and the progress line
// of the progress window, the confirmation before a write, the refusal of an image that does not
// fit, and why a write failed.
#pragma once

#include <cstdint>
#include <string>

#include "flash/image_writer.hpp"
#include "flash/write_target.hpp"

namespace kelvari {

// "Schreibe…" / "Writing…", "Puffer werden geschrieben…" / "Flushing buffers…",
// "Prüfe…" / "Verifying…".
std::string step_text(WriteStep step);

// "12.5 MB of 40.0 MB · 8.3 MB/s · 0:04 left" for the step's bytes after `seconds` of it; the
// speed and the time left once there is a measurement to give them. Empty while flushing.
std::string progress_text(const WriteProgress& progress, double seconds);

// "40.0 MB (40000000 bytes)": short and exact, so two sizes that round alike still differ.
std::string exact_size_text(std::uint64_t bytes);

// "/dev/sdb (Ultra Fit, 30.8 GB (30752636928 bytes))": the drive as the confirmation names it.
std::string drive_text(const std::string& device, const DriveFacts& facts);

// The confirmation's detail: which drive, and that everything on it is lost.
std::string confirmation_detail(const std::string& device, const DriveFacts& facts);

// Why the image is not written: both sizes.
std::string too_large_detail(std::uint64_t image_bytes, const std::string& device, const DriveFacts& facts);

// Why a confirmed write did not start: the target is no longer the drive that was confirmed.
std::string drive_changed_write_detail(const std::string& device);

// The detail shown with "Fehler!" / "Error!": the failing step, the byte where it stopped and the
// system's or the decompressor's message.
std::string failure_detail(const WriteResult& result);

}  // namespace kelvari
