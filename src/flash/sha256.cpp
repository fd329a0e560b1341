/*
 * Turns a digest into hex text, and hashes a file through a 1 MiB buffer, so memory use does not
 * grow with the file's size.
 */
#include "flash/sha256.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "core/strings.hpp"
#include "flash/block_io.hpp"

namespace kelvari {

std::string Sha256::hex() {
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context_, sizeof digest, digest);
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : digest) {
    // The high half comes first: byte 0x3a gives 3, then a.
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

std::string sha256_of_file(const std::string& path, std::string& error) {
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    error = system_message(errno);
    return {};
  }
  Sha256 hash;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const std::ptrdiff_t got = read_up_to(file.get(), buffer.data(), buffer.size());
    if (got < 0) {
      error = system_message(errno);
      return {};
    }
    // Zero means the file's end. An empty file stops here on the first pass and yields the hash of
    // no bytes, not an empty string.
    if (got == 0) break;
    hash.update(buffer.data(), static_cast<std::size_t>(got));
  }
  return hash.hex();
}

}  // namespace kelvari
