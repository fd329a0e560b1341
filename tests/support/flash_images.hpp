// Image files for the USB writer's tests: a name that holds every character the shell would
// otherwise act on, contents that cannot be mistaken for an empty or earlier device, the
// compressed images downloads come as, made by the real xz, gzip, bzip2, zstd and zip, and
// minisign keys and signatures made with libsodium, laid out byte for byte as minisign does.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <sodium.h>

#include "flash/sha256.hpp"
#include "support/shell_command.hpp"
#include "support/environment.hpp"
#include "support/loop_device.hpp"

namespace kelvari::test {

// A file name with spaces, both quotes, a dollar sign, backquotes, a command substitution, a
// semicolon and a backslash. Running any of it would create `marker` in the same directory.
inline std::string hostile_image_name() { return "void 'live' \"x86\" $HOME `touch marker` $(touch marker);\\.iso"; }

// Pseudo-random bytes, different for each seed.
inline std::string random_bytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::string data(size, '\0');
  for (auto& byte : data) byte = static_cast<char>(generator() & 0xff);
  return data;
}

// Compressible bytes, as a filesystem image mostly is: runs of zeros between random blocks.
inline std::string image_like_bytes(std::size_t size, std::uint32_t seed) {
  std::string data = random_bytes(size, seed);
  for (std::size_t at = 64 << 10; at < size; at += 256 << 10)
    std::fill(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(std::min(size, at + (128 << 10))), '\0');
  return data;
}

// Writes data to path + ".xz" with the real xz and the given options (for example {"-T2",
// "--block-size=1MiB"} for several blocks); returns that path.
inline std::string write_xz(const std::string& path, const std::string& data,
                            const std::vector<std::string>& options = {"-0"}) {
  write_file(path, data);
  Command xz("xz");
  xz.arg("-f");
  for (const auto& option : options) xz.arg(option);
  sh(xz.arg("--").arg(path).str());
  return path + ".xz";
}

// Compresses path (left in place) with the real tool: "gz", "bz2", "zst", "zst-pipe" (zstd from
// a pipe, so the frame records no size), "zip" (the file alone in the archive), "xz"; returns
// the compressed file's path.
inline std::string compress_with_tool(const std::string& path, const std::string& kind) {
  const std::string out = path + "." + (kind == "zst-pipe" ? std::string("zst") : kind);
  Command tool("true");
  if (kind == "gz") tool = Command("gzip").arg("-k").arg("-f").arg("-1").arg("--").arg(path);
  else if (kind == "bz2") tool = Command("bzip2").arg("-k").arg("-f").arg("-1").arg("--").arg(path);
  else if (kind == "zst") tool = Command("zstd").arg("-q").arg("-f").arg("-T2").arg("--").arg(path);
  else if (kind == "xz") tool = Command("xz").arg("-k").arg("-f").arg("-0").arg("-T2").arg("--block-size=1MiB").arg("--").arg(path);
  else if (kind == "zip") tool = Command("zip").arg("-q").arg("-j").arg(out).arg(path);
  if (kind == "zst-pipe") sh(Command("zstd").arg("-q").arg("-c").str() + " < " + shell_word(path) + " > " + shell_word(out));
  else sh(tool.str());
  return out;
}

inline std::string sha256_hex(const std::string& data) {
  Sha256 hash;
  hash.update(data.data(), data.size());
  return hash.hex();
}

// An Ed25519 key pair with a minisign key id.
struct MinisignKey {
  std::string id;          // 8 bytes
  std::string public_key;  // 32 bytes
  std::string secret_key;  // 64 bytes, libsodium's layout
};

inline MinisignKey make_minisign_key() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  MinisignKey key;
  key.public_key.resize(crypto_sign_PUBLICKEYBYTES);
  key.secret_key.resize(crypto_sign_SECRETKEYBYTES);
  crypto_sign_keypair(reinterpret_cast<unsigned char*>(key.public_key.data()),
                      reinterpret_cast<unsigned char*>(key.secret_key.data()));
  key.id.resize(8);
  randombytes_buf(key.id.data(), key.id.size());
  return key;
}

inline std::string base64_of(const std::string& bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);
  return text;
}

// The .pub file minisign -G writes.
inline std::string minisign_public_key_text(const MinisignKey& key) {
  return "untrusted comment: minisign public key\n" + base64_of("Ed" + key.id + key.public_key) + "\n";
}

inline std::string ed25519_sign(const MinisignKey& key, const std::string& message) {
  std::string signature(crypto_sign_BYTES, '\0');
  crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       reinterpret_cast<const unsigned char*>(key.secret_key.data()));
  return signature;
}

// The signature file minisign -S writes: "ED" signs the BLAKE2b-512 of the data (minisign's
// default), "Ed" the data itself (minisign -l); then the trusted comment and its global
// signature.
inline std::string minisign_signature(const MinisignKey& key, const std::string& data, bool prehashed = true,
                                      const std::string& trusted_comment = "timestamp:1700000000\tfile:sha256sum.txt") {
  std::string message = data;
  if (prehashed) {
    message.assign(crypto_generichash_BYTES_MAX, '\0');
    crypto_generichash(reinterpret_cast<unsigned char*>(message.data()), message.size(),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
  }
  const std::string signature = ed25519_sign(key, message);
  const std::string global = ed25519_sign(key, signature + trusted_comment);
  return "untrusted comment: signature from minisign secret key\n" +
         base64_of(std::string(prehashed ? "ED" : "Ed") + key.id + signature) + "\ntrusted comment: " +
         trusted_comment + "\n" + base64_of(global) + "\n";
}

}  // namespace kelvari::test
