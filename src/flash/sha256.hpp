// SHA-256 as checksum files publish it (lower-case hex), on Nettle, which uses the processor's
// SHA instructions where it has them: fast enough that hashing an image beside its write costs
// the write nothing.
#pragma once

#include <nettle/sha2.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvari {

class Sha256 {
 public:
  Sha256() { sha256_init(&context_); }
  void update(const void* data, std::size_t size) { sha256_update(&context_, size, static_cast<const std::uint8_t*>(data)); }
  // The digest in lower-case hex; the hash starts again afterwards.
  std::string hex();

 private:
  sha256_ctx context_;
};

// The SHA-256 of a whole file, or empty with error set when it cannot be read.
std::string sha256_of_file(const std::string& path, std::string& error);

}  // namespace kelvari
