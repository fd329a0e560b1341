// Copying a disk image onto a drive inside the program, then reading it back. The copy uses
// large aligned writes with O_DIRECT, so the bytes counted as written have left the page cache
// and the final flush is short; the read-back bypasses the page cache too, so it sees what the
// drive holds, not what the kernel remembers writing. The drive is opened exclusively: the
// kernel refuses while anything on it is still mounted or in use.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kelvari {

enum class WriteStep { writing, flushing, verifying };

// Where a write stands: bytes done of the step's total (0 of 0 while flushing, whose length is
// unknown).
struct WriteProgress {
  WriteStep step = WriteStep::writing;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};

struct WriteOptions {
  bool verify = true;
  // Runs between the flush and the read-back; a test changes the drive here, as a stick that
  // drops writes would.
  std::function<void()> before_verify;
};

struct WriteResult {
  enum class Failure {
    none,
    image,      // the image could not be opened, read or decompressed
    target,     // the drive could not be opened
    write,      // a write to the drive failed
    flush,      // the drive did not take its buffered data
    read_back,  // reading the drive back failed
    mismatch,   // the drive holds other bytes than the image
  };
  Failure failure = Failure::none;
  // The byte where the failing step stopped, or the first byte that differs.
  std::uint64_t offset = 0;
  // The system's or the decompressor's message.
  std::string reason;
  bool ok() const { return failure == Failure::none; }
};

// Writes the image onto the target (a block device), flushes it, and with options.verify reads
// it back and compares every byte with the image (an .xz image with its decompressed stream).
// on_progress is called on the calling thread at the start of each step and after every block.
WriteResult write_image(const std::string& image, const std::string& target, const WriteOptions& options,
                        const std::function<void(const WriteProgress&)>& on_progress = {});

}  // namespace kelvari
