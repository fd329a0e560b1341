// A drive read from start to end on a thread of its own, a few blocks ahead of the caller, so
// that reading the drive goes on while the caller writes or compresses the block before: a
// drive image then takes as long as the slower of the two, not both one after the other. The
// buffers are aligned for direct I/O, so the drive may be opened past the page cache: the
// thread's next read keeps the drive busy then, as the kernel's read-ahead would.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "flash/block_io.hpp"

namespace kelvari {

class ReadAhead {
 public:
  // Reads `size` bytes of fd (not taken over) from its start, in blocks of `block` bytes, at
  // most `depth` blocks ahead of the caller.
  ReadAhead(int fd, std::uint64_t size, std::size_t block = 4 << 20, std::size_t depth = 4);
  // Stops the reading (after the read under way) and waits for its thread.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // False when the buffers could not be had.
  bool valid() const { return !blocks_.empty(); }

  // The next block: its bytes stay valid until the next call. Returns its size; 0 when the
  // drive ended before `size` (or once all of it was handed out); -1 with `error` set to the
  // read's errno.
  std::ptrdiff_t next(const char*& data, int& error);

 private:
  struct Block {
    AlignedBytes data{nullptr, &std::free};
    std::size_t size = 0;
    bool filled = false;
  };
  void read_all();

  int fd_;
  std::uint64_t size_;
  std::size_t block_;
  std::vector<Block> blocks_;
  std::size_t taken_ = 0;   // blocks handed to the caller
  bool holding_ = false;    // the caller holds blocks_[(taken_ - 1) % depth]
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  bool ended_ = false;      // the reader is done: the end, a short drive or an error
  int error_ = 0;
  std::size_t read_ = 0;    // blocks filled by the reader
  std::thread reader_;
};

}  // namespace kelvari
