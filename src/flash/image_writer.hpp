// Copying a disk image onto a drive inside the program, then reading it back. The copy uses
// large aligned writes with O_DIRECT, so the bytes counted as written have left the page cache
// and the final flush is short; the read-back bypasses the page cache too, so it sees what the
// drive holds, not what the kernel remembers writing. The drive is opened exclusively: the
// kernel refuses while anything on it is still mounted or in use.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/step_log.hpp"
#include "flash/image_source.hpp"

namespace kelvari {

enum class WriteStep { writing, flushing, verifying };

// Where a write stands: bytes done of the step's total (0 of 0 while flushing, whose length is
// unknown). While an image whose decompressed size is unknown is written, total is 0 and the
// fraction comes from how much of the compressed file was read (file_done of file_total).
// seconds is the time since the step began, for the speed and the time left.
struct WriteProgress {
  WriteStep step = WriteStep::writing;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::uint64_t file_done = 0;
  std::uint64_t file_total = 0;
  double seconds = 0;
};

// Times the steps of a job that reports WriteProgress: the seconds since the step of the
// progress began, counted from the first report of that step.
class StepClock {
 public:
  double seconds_into(WriteStep step);

 private:
  std::optional<WriteStep> step_;
  std::chrono::steady_clock::time_point started_;
};

// The part of the step done, from 0 to 1: by the bytes of the image, or where its size is not
// known by the bytes of the file read.
double progress_fraction(const WriteProgress& progress);

struct WriteOptions {
  bool verify = true;
  // The SHA-256 (lower-case hex) the image file must have, as a checksum file beside it gives
  // it; empty: none is checked. The file's bytes are hashed while they are read for the write.
  // run_flash_job fills it in from the checksum file it finds (see checksum.hpp).
  std::string expected_sha256;
  // The checksum covers the decompressed bytes (the checksum file names the image without its
  // compression ending), hashed as they are written.
  bool checksum_of_decompressed = false;
  // run_flash_job looks for a checksum file beside the image, and a signature of it checked
  // with the keys in key_dir.
  bool find_checksum = true;
  std::string key_dir = "/etc/signify";
  // run_flash_job ejects the drive after a successful write and read-back.
  bool eject = false;
  // Runs between the flush and the read-back; a test changes the drive here, as a stick that
  // drops writes would.
  std::function<void()> before_verify;
};

struct WriteResult {
  enum class Failure;
  WriteResult() = default;
  WriteResult(Failure failure, std::uint64_t offset, std::string reason)
      : failure(failure), offset(offset), reason(std::move(reason)) {}

  enum class Failure {
    none,
    image,      // the image could not be opened, read or decompressed
    target,     // the drive could not be opened
    write,      // a write to the drive failed
    flush,      // the drive did not take its buffered data
    read_back,  // reading the drive back failed
    mismatch,   // the drive holds other bytes than the image
    checksum,   // the image file's SHA-256 is not the one its checksum file gives: it is damaged
    signature,  // the checksum file's signature is bad: nothing was erased
    too_large,  // an image of unknown size did not end within the drive
  };
  Failure failure = Failure::none;
  // The byte where the failing step stopped, or the first byte that differs; for too_large the
  // drive's size.
  std::uint64_t offset = 0;
  // The system's or the decompressor's message.
  std::string reason;
  // For a compressed image that could not be decompressed: the byte of the compressed file
  // where the decompressor stopped.
  std::uint64_t file_offset = 0;
  bool compressed = false;

  enum class Checksum { none, matched, mismatched };
  Checksum checksum = Checksum::none;
  std::string checksum_file;    // the checksum file that named the image (a path)
  std::string expected_sha256;  // what it gives
  std::string actual_sha256;    // what the image's bytes gave
  std::string signed_by;        // the key that signed the checksum file (its file name without .pub)

  enum class Eject { not_asked, ejected, not_possible };
  Eject eject = Eject::not_asked;
  std::string eject_reason;  // why the drive could not be ejected

  // Every step that ran: the checksum lookup, each program that freed the drive, the copy, the
  // flush, the checksum comparison, the read-back, the eject.
  StepLog log;

  bool ok() const { return failure == Failure::none; }
};

// Writes the image onto the target (a block device), flushes it, and with options.verify reads
// it back and compares every byte with the image (a compressed image with its decompressed
// stream). With options.expected_sha256 the file's hash is compared after the write; a
// mismatch skips the read-back. The result's log holds the copy, the flush, the comparison and
// the read-back, each with what it did.
// on_progress is called on the calling thread at the start of each step and after every block.
// `opened` is the image as open_image_for_write opened it, or nullptr: it is opened here.
WriteResult write_image(const std::string& image, const std::string& target, const WriteOptions& options,
                        const std::function<void(const WriteProgress&)>& on_progress = {},
                        std::unique_ptr<ImageSource> opened = nullptr);

// The image opened for write_image before the drive is freed for it. Where the file's checksum
// is compared, its first chunks are read and hashed at once: on a fast drive the hash sets the
// pace of such a write, and it starts while the drive is still unmounted. nullptr when it cannot
// be opened (write_image then opens it again and says why).
std::unique_ptr<ImageSource> open_image_for_write(const std::string& image, const WriteOptions& options);

}  // namespace kelvari
