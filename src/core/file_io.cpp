/*
 * Loops over read() and write() until all bytes are through, retrying calls that a signal
 * interrupted.
 */
#include "core/file_io.hpp"

#include <unistd.h>

#include <cerrno>

namespace kelvari {

bool read_all(int fd, std::string& content) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    content.append(buffer, static_cast<std::size_t>(n));
  }
}

bool write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A short write is no error: if 4 of 10 bytes went out, the next call sends the remaining 6.
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace kelvari
