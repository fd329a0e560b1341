#include "flash/source_file.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "core/strings.hpp"

namespace kelvari {

namespace {
// While the writer writes one chunk, the hasher may still be at the ones before. Where the hash
// sets the pace, the writer waits for it and flushes the drive meanwhile (see image_writer.cpp);
// a drive that takes no writes while it flushes holds up the writer, and the chunks already read
// keep the hasher busy until it goes on. Four (16 MiB, 8 ms of hashing) also cover most of the
// unmount and wipefs before the write, during which the hasher has only what was read ahead.
// More cost more than they save: every buffer is memory the job touches for the first time, and
// with sixteen (64 MiB) the first reads into them took 30 to 140 ms on the development machine,
// while the hasher waited.
constexpr std::size_t hashed_slots = 4;
}  // namespace

SourceFile::SourceFile(int fd, bool hash) : file_(fd), hashing_on_(hash) {
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  const std::size_t count = hash ? hashed_slots : 1;
  for (std::size_t i = 0; i < count; ++i) {
    Slot slot;
    slot.data = aligned_bytes(chunk_);
    if (!slot.data) {
      slots_.clear();
      return;
    }
    slots_.push_back(std::move(slot));
  }
  if (hash) hasher_ = std::thread([this] { hash_loop(); });
}

SourceFile::~SourceFile() {
  if (hasher_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    hasher_.join();
  }
}

void SourceFile::hash_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;
    Slot& slot = slots_[queue_.front()];
    queue_.pop_front();
    lock.unlock();
    hash_.update(slot.data.get(), slot.size);
    lock.lock();
    slot.hashing = false;
    changed_.notify_all();
  }
}

std::ptrdiff_t SourceFile::fill(std::size_t index, std::size_t size) {
  Slot& slot = slots_[index];
  if (hashing_on_) {
    std::unique_lock lock(mutex_);
    waited_ = slot.hashing;
    changed_.wait(lock, [&] { return !slot.hashing; });
  }
  const std::ptrdiff_t got = read_up_to(file_.get(), slot.data.get(), size);
  if (got <= 0 || !hashing_on_) return got;
  {
    std::lock_guard lock(mutex_);
    slot.size = static_cast<std::size_t>(got);
    slot.hashing = true;
    queue_.push_back(index);
  }
  changed_.notify_all();
  return got;
}

bool SourceFile::top_up() {
  if (!hashing_on_ || ahead_error_ != 0 || read_all_ || ahead_count_ == slots_.size()) return false;
  Slot& slot = slots_[head_];
  {
    std::lock_guard lock(mutex_);
    if (slot.hashing) return false;
  }
  const std::ptrdiff_t got = fill(head_, chunk_);
  if (got < 0) ahead_error_ = errno;
  if (got <= 0) {
    read_all_ = got == 0;
    return false;
  }
  if (static_cast<std::size_t>(got) < chunk_) read_all_ = true;
  slot.ahead = true;
  slot.handed = 0;
  head_ = (head_ + 1) % slots_.size();
  ++ahead_count_;
  return true;
}

void SourceFile::read_ahead_for_hash() {
  if (!hashing_on_ || position_ > 0) return;
  while (top_up()) {
  }
}

std::ptrdiff_t SourceFile::next(const char*& data, std::size_t capacity, std::string& error) {
  if (slots_.empty()) {
    error = system_message(ENOMEM);
    return -1;
  }
  // A buffer the hasher is done with is filled again at once, while the caller still has chunks
  // read before: otherwise the hasher, through with what was read ahead (before a write, while
  // the drive was unmounted), would wait until the caller has gone through all of them. One
  // chunk per call, so that no write waits long behind the reading.
  top_up();
  const std::size_t index = current_;
  Slot& slot = slots_[index];
  if (slot.ahead) {
    // Read ahead: the next piece of it. The hasher may be at it meanwhile; both only read.
    const std::size_t piece = std::min(capacity, slot.size - slot.handed);
    data = slot.data.get() + slot.handed;
    slot.handed += piece;
    if (slot.handed == slot.size) {
      slot.ahead = false;
      --ahead_count_;
      current_ = (current_ + 1) % slots_.size();
    }
    waited_ = false;
    position_ += piece;
    return static_cast<std::ptrdiff_t>(piece);
  }
  if (ahead_error_ != 0) {
    error = system_message(ahead_error_);
    return -1;
  }
  // Nothing read ahead: read now, waiting for the hasher where it still has this chunk.
  current_ = (current_ + 1) % slots_.size();
  head_ = current_;
  const std::ptrdiff_t got = fill(index, std::min(capacity, chunk_));
  if (got < 0) {
    error = system_message(errno);
    return -1;
  }
  position_ += static_cast<std::uint64_t>(got);
  data = slot.data.get();
  return got;
}

std::string SourceFile::finish_hash(std::string& error) {
  if (!hashing_on_) {
    error = "not hashed";
    return {};
  }
  const char* data = nullptr;
  for (;;) {
    const std::ptrdiff_t got = next(data, chunk_, error);
    if (got < 0) return {};
    if (got == 0) break;
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] {
    return queue_.empty() && std::none_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.hashing; });
  });
  return hash_.hex();
}

}  // namespace kelvari
