// Saving a whole drive as an image file: the drive read from start to end into a plain `.img`,
// an `.img.xz` (liblzma's multi-threaded encoder on every core) or an `.img.zst` (zstd's
// worker threads), then read back (and decompressed) and compared with the drive, and
// optionally a "HASH  NAME" line beside it that the image writer's checksum lookup finds. The
// drive is only read; the file is refused where it would land on the drive being read.
#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

#include "core/step_log.hpp"
#include "flash/image_writer.hpp"
#include "inventory/probes.hpp"

namespace kelvari {

enum class DriveImageFormat { img, xz, zst };

// ".img", ".img.xz", ".img.zst".
std::string drive_image_extension(DriveImageFormat format);
// The format a file name asks for by its ending (.xz, .zst; anything else a plain image).
DriveImageFormat drive_image_format_of(const std::string& path);
// The name with the format's ending, added when it does not end so already.
std::string with_drive_image_extension(const std::string& path, DriveImageFormat format);

struct DriveImageOptions {
  DriveImageFormat format = DriveImageFormat::img;
  bool verify = true;
  // Writes "<sha256>  <file name>" into <file>.sha256.
  bool write_checksum = false;
  std::uint32_t xz_preset = 6;  // as xz's default
  int zstd_level = 3;           // as zstd's default
  unsigned threads = 0;         // 0: one per core
};

struct DriveImageResult {
  enum class Failure {
    none,
    same_drive,  // the file would be on the drive being read
    no_room,     // the file's filesystem has too little room (before or during the write)
    source,      // the drive could not be opened or read
    target,      // the file could not be created (or is no regular file)
    write,       // writing the file failed
    compress,    // the encoder failed
    read_back,   // the file could not be read back or decompressed
    mismatch,    // the file holds other bytes than the drive
    stopped,     // stopped on request
  };
  Failure failure = Failure::none;
  std::uint64_t offset = 0;  // the drive's byte where the failing step stopped, or that differs
  std::string reason;        // the system's or the library's message
  std::uint64_t needed = 0, available = 0;  // for no_room before the start
  std::uint64_t bytes = 0;       // read from the drive
  std::uint64_t file_bytes = 0;  // in the file
  std::string sha256;            // of the file, with write_checksum
  std::string checksum_file;     // where that line went
  // Every step: opening the drive, checking the file's place, reading the drive into the file,
  // the flush, the comparison with the drive, the checksum line.
  StepLog log;
  bool ok() const { return failure == Failure::none; }
};

// Whether `file` (its directory, for a file not made yet) lies on `device` or one of its
// partitions, also through device-mapper or md layers, by comparing device numbers.
bool file_on_drive(const std::string& file, const std::string& device, const std::string& sys = sysfs_dir);

// Reads the drive into the file (replacing a regular file of that name), reporting progress
// after every block (writing: bytes of the drive read of its size; flushing; verifying),
// then verifies it. A stop ends it within a block. A file that failed or was stopped is removed.
DriveImageResult run_drive_image_job(const std::string& device, const std::string& file, const DriveImageOptions& options,
                            const std::function<void(const WriteProgress&)>& on_progress = {},
                            std::stop_token stop = {});

}  // namespace kelvari
