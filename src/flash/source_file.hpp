// An image file's own bytes, read once from start to end in large aligned chunks. When its
// checksum is wanted, each chunk is handed to a second thread that hashes it while the caller
// decompresses or writes the same chunk, so the image is hashed from the bytes read for the
// write, without a second pass over the file and without slowing the write.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "flash/block_io.hpp"
#include "flash/sha256.hpp"

namespace kelvari {

class SourceFile {
 public:
  // As large as the writer's largest block, hashed or not: the hasher reads a chunk as fast
  // from the processor's shared cache as from its own, and fewer chunks mean fewer hand-overs.
  static constexpr std::size_t chunk = 4 << 20;

  // Takes over fd; with hash set, every byte read is hashed.
  SourceFile(int fd, bool hash);
  ~SourceFile();
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  int fd() const { return file_.get(); }
  bool valid() const { return !slots_.empty(); }
  // Bytes read so far.
  std::uint64_t position() const { return position_; }

  std::size_t chunk_size() const { return chunk_; }

  // Whether the last next() had to wait for the hasher to give a chunk back: the hash, not the
  // reading or what the caller does with each chunk, sets the pace.
  bool waited_for_hash() const { return waited_; }

  // Reads the next bytes, at most min(capacity, chunk_size()), into a buffer of its own, aligned
  // for direct I/O; `data` stays valid until the next call. 0 at the end of the file; -1 with
  // error set when a read fails.
  std::ptrdiff_t next(const char*& data, std::size_t capacity, std::string& error);

  // With hashing: fills every buffer with the file's first chunks now and hands them to the
  // hasher, so that the hash starts before the first next() (while the drive is unmounted);
  // next() then hands those bytes out in the pieces it is asked for. A read that fails here
  // fails the next() that comes to it.
  void read_ahead_for_hash();

  // Reads what is left of the file (what follows the image's data: a zip's directory, padding)
  // and returns the SHA-256 of all of it; empty with error set when reading failed or hashing
  // is off.
  std::string finish_hash(std::string& error);

 private:
  struct Slot {
    AlignedBytes data{nullptr, &std::free};
    std::size_t size = 0;
    bool hashing = false;
    // Read ahead and not yet all handed out: the bytes from `handed` on come next.
    bool ahead = false;
    std::size_t handed = 0;
  };
  // Reads into the slot and hands it to the hasher: the count, or -1 with errno set.
  std::ptrdiff_t fill(std::size_t index, std::size_t size);
  // With hashing: reads the next chunk of the file ahead into the slot after those read ahead,
  // if the hasher is done with it (without waiting for it); whether it did.
  bool top_up();
  void hash_loop();

  FileDescriptor file_;
  std::vector<Slot> slots_;
  std::size_t chunk_ = chunk;
  std::size_t current_ = 0;  // the slot whose bytes are handed out next
  std::size_t head_ = 0;     // the slot read ahead into next
  std::size_t ahead_count_ = 0;
  bool read_all_ = false;  // read ahead to the file's end
  std::uint64_t position_ = 0;
  bool hashing_on_ = false;
  bool waited_ = false;
  int ahead_error_ = 0;  // errno of a read ahead that failed
  Sha256 hash_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::size_t> queue_;
  bool stopping_ = false;
  std::thread hasher_;
};

}  // namespace kelvari
