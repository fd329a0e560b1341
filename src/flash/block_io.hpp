// Large reads and writes on file descriptors for the image writer and the drive image: a
// descriptor that closes itself, a drive opened past the page cache, and reads that fill the
// buffer however the kernel splits them.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>

namespace kelvari {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// A buffer for direct I/O: aligned to 4096 bytes, and no drive has a larger logical block.
// `size` is a multiple of 4096; empty when the memory cannot be had.
using AlignedBytes = std::unique_ptr<char, decltype(&std::free)>;
inline AlignedBytes aligned_bytes(std::size_t size) {
  return {static_cast<char*>(std::aligned_alloc(4096, size)), &std::free};
}

// Opens with direct I/O, or without it where the kernel refuses it for this device: the only
// failure that is worked around rather than reported. Direct I/O needs buffers from
// aligned_bytes.
inline int open_device(const std::string& path, int flags, bool& direct) {
  int fd = ::open(path.c_str(), flags | O_DIRECT | O_CLOEXEC);
  direct = fd >= 0;
  if (fd < 0 && errno == EINVAL) fd = ::open(path.c_str(), flags | O_CLOEXEC);
  return fd;
}

// Reads until `capacity` bytes are in or the file ends: the count, or -1 (errno set) on a read
// error.
inline std::ptrdiff_t read_up_to(int fd, char* buffer, std::size_t capacity) {
  std::size_t got = 0;
  while (got < capacity) {
    const ssize_t n = ::read(fd, buffer + got, capacity - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<std::ptrdiff_t>(got);
}

}  // namespace kelvari
