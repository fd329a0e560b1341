// Large reads and writes on file descriptors for the image writer: a descriptor that closes
// itself, and reads that fill the buffer however the kernel splits them.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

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
