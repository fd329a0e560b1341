/*
 * Fills a ring of buffers on a reader thread and lends them to the caller in order. A block's
 * filled flag says who may touch its bytes: the reader while it is false, the caller's side once
 * it is true, so the reads themselves run without the mutex. Both sides wait on one condition
 * variable. If the thread cannot start, next() does the reading itself.
 */
#include "flash/read_ahead.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <system_error>

#include "flash/block_io.hpp"

namespace kelvari {

ReadAhead::ReadAhead(int fd, std::uint64_t size, std::size_t block, std::size_t depth)
    : fd_(fd), size_(size), block_(block) {
  try {
    blocks_.resize(std::max<std::size_t>(depth, 1));
    for (Block& b : blocks_) {
      // Aligned for a drive opened with direct I/O; left uninitialised, the reads fill them.
      b.data = aligned_bytes(block_);
      if (!b.data) throw std::bad_alloc();
    }
  } catch (const std::bad_alloc&) {
    blocks_.clear();
    return;
  }
  try {
    reader_ = std::thread([this] { read_all(); });
  } catch (const std::system_error&) {
    // Without a thread next() reads each block itself, one after the other.
  }
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (reader_.joinable()) reader_.join();
}

void ReadAhead::read_all() {
  std::uint64_t offset = 0;
  for (std::size_t index = 0;; ++index) {
    Block& block = blocks_[index % blocks_.size()];
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || !block.filled; });
      if (stopping_) return;
    }
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(block_, size_ - offset));
    const std::ptrdiff_t got = read_up_to(fd_, block.data.get(), wanted);
    // errno is saved at once, before the locking below could change it.
    const int failure = got < 0 ? errno : 0;
    bool done = false;
    {
      std::lock_guard lock(mutex_);
      if (got > 0) {
        block.size = static_cast<std::size_t>(got);
        block.filled = true;
        ++read_;
        offset += static_cast<std::uint64_t>(got);
      }
      // A read that came back short found the drive's end.
      if (got < 0 || static_cast<std::size_t>(got) < wanted || offset == size_) {
        // Set under the same lock as filled, so a short last block and the end become visible
        // together.
        error_ = failure;
        ended_ = true;
        done = true;
      }
    }
    changed_.notify_all();
    if (done) return;
  }
}

std::ptrdiff_t ReadAhead::next(const char*& data, int& error) {
  if (blocks_.empty()) {
    error = ENOMEM;
    return -1;
  }
  if (!reader_.joinable()) {
    // No thread of its own: one block at a time.
    Block& block = blocks_.front();
    // Only full blocks precede this one, since a short read sets ended_. With 10 MiB in 4 MiB
    // blocks the third read starts at 8 MiB and asks for 2 MiB.
    const std::uint64_t offset = static_cast<std::uint64_t>(taken_) * block_;
    if (ended_ || offset >= size_) return 0;
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(block_, size_ - offset));
    const std::ptrdiff_t got = read_up_to(fd_, block.data.get(), wanted);
    if (got < 0) {
      error = errno;
      return -1;
    }
    ended_ = static_cast<std::size_t>(got) < wanted;
    ++taken_;
    data = block.data.get();
    return got;
  }
  std::unique_lock lock(mutex_);
  if (holding_) {
    // The caller's pointer stays good until here; giving the block back earlier would let the
    // reader overwrite it.
    blocks_[(taken_ - 1) % blocks_.size()].filled = false;
    holding_ = false;
    changed_.notify_all();
  }
  Block& block = blocks_[taken_ % blocks_.size()];
  // Blocks already filled are handed out before the end or an error is reported: ended_ counts
  // only once taken_ has caught up with read_.
  changed_.wait(lock, [&] { return block.filled || (ended_ && read_ == taken_); });
  if (!block.filled) {
    if (error_ == 0) return 0;
    error = error_;
    return -1;
  }
  ++taken_;
  holding_ = true;
  data = block.data.get();
  return static_cast<std::ptrdiff_t>(block.size);
}

}  // namespace kelvari
