// The checksum file published beside a downloaded image, and its signature. Void puts
// `sha256sum.txt` beside its images and signs it with minisign (`sha256sum.sig`), its public
// keys coming with void-release-keys as /etc/signify/void-release-*.pub; other projects publish
// `SHA256SUMS`, `<image>.sha256` or `<image>.sha256sum`. A checksum proves the download whole,
// which the read-back of the drive cannot: that only proves the drive holds what was read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvari {

// The file names looked for beside an image named `image_name`, in the order they are tried.
std::vector<std::string> checksum_file_names(const std::string& image_name);

// The SHA-256 that a checksum file's text gives for `name`, in lower-case hex: from lines of the
// forms "HASH  NAME", "HASH *NAME" (binary mode), and BSD's "SHA256 (NAME) = HASH"; a NAME with
// a directory part ("./x.iso", "images/x.iso") matches by its last component. Empty when no
// line names it.
std::string sha256_for(std::string_view text, const std::string& name);

// A minisign or signify public key: "Ed", the 8-byte key id, the 32-byte Ed25519 key.
struct PublicKey {
  std::string name;  // the key file's name without ".pub" ("void-release-20240314")
  std::string id;    // 8 bytes
  std::string key;   // 32 bytes
};

// Reads a .pub file (an untrusted comment line, then the base64 key line).
std::optional<PublicKey> read_public_key(const std::string& path);

enum class SignatureCheck {
  none,         // no signature beside the checksum file
  verified,     // a signature by an installed key, and it is good
  unknown_key,  // signed, but by no key installed under the key directory
  bad,          // signed by an installed key, and the signature does not match the file
};

// Checks a minisign signature (its text) of `data` with the keys in `keys`: "Ed" signs the data
// itself, "ED" its BLAKE2b-512 hash; the trusted comment's global signature is checked too, as
// minisign does. A two-line signify signature (no trusted comment) is accepted for "Ed".
// signed_by receives the key's name when the signature names an installed key.
SignatureCheck check_signature(std::string_view signature, std::string_view data, const std::vector<PublicKey>& keys,
                               std::string& signed_by);

struct ChecksumFound {
  std::string file;    // the checksum file's path; empty when none names the image
  std::string sha256;  // what it gives for the image, lower-case hex
  // The line names the decompressed image ("x.img" beside "x.img.xz"), so the checksum covers
  // the bytes written, not the file's.
  bool of_decompressed = false;
  std::string signature_file;  // its signature's path, when there is one
  SignatureCheck signature = SignatureCheck::none;
  std::string signed_by;  // the key's name, for verified, unknown_key (the key id in hex) and bad
  bool found() const { return !file.empty(); }
};

// Looks beside the image for a checksum file that names it (for a compressed image, the
// compressed file's name: the checksum then covers the bytes as downloaded; failing that, the
// name without the compression's ending, and the checksum covers the decompressed bytes),
// looking for the image's own <image>.sha256 also under the decompressed name, and checks the
// checksum file's signature with the keys under key_dir (every *.pub file there). Reads files
// only; safe on any thread.
ChecksumFound find_checksum(const std::string& image_path, const std::string& key_dir = "/etc/signify");

}  // namespace kelvari
