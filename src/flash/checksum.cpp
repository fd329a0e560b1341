/*
 * Finds the published SHA-256 of an image in a text file beside it and judges the minisign or
 * signify signature over that text. find_checksum drives the rest: it takes the first candidate
 * file whose text gives a hash for the image, then looks for a signature and loads the keys to
 * check it with. The signature is checked over the same text in memory that the hash was parsed
 * from. The hash stays in the result even when its signature is bad or absent, so a caller has to
 * look at both.
 */
#include "flash/checksum.hpp"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "core/strings.hpp"
#include "flash/image_source.hpp"

namespace kelvari {

namespace {

bool is_sha256_hex(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// A listed name names the image when it is the image's name, or ends in "/" and that name.
bool names(std::string_view listed, const std::string& name) {
  if (listed == name) return true;
  // For "images/x.iso" and "x.iso" the sizes are 12 and 5: the last five characters match and
  // index 6 is the slash. Without the slash test "my-x.iso" would match too.
  return listed.size() > name.size() && listed.substr(listed.size() - name.size()) == name &&
         listed[listed.size() - name.size() - 1] == '/';
}

std::optional<std::string> read_whole(const std::filesystem::path& path, std::size_t limit = 1 << 20) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  // One byte more than the limit is asked for, which tells a file of exactly the limit from a
  // longer one: with 4096, a read of 4097 bytes means too long and gives nullopt.
  text.resize(limit + 1);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > limit) return std::nullopt;
  return text;
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    std::string line(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

std::optional<std::string> base64(std::string_view text) {
  std::string bytes(text.size(), '\0');
  std::size_t length = 0;
  // A null end pointer makes libsodium fail on characters left over after the base64, so a line
  // with trailing text is refused whole.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(), nullptr,
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  bytes.resize(length);
  return bytes;
}

std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  // minisign shows the key id as the little-endian number it is.
  for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) {
    text += digits[static_cast<unsigned char>(*it) >> 4];
    text += digits[static_cast<unsigned char>(*it) & 15];
  }
  return text;
}

// Reads 64 bytes of signature and 32 of key without looking at their lengths, so the sizes have to
// be settled before the call.
bool ed25519_ok(std::string_view signature, std::string_view message, const std::string& key) {
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                     reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                     reinterpret_cast<const unsigned char*>(key.data())) == 0;
}

}  // namespace

std::vector<std::string> checksum_file_names(const std::string& image_name) {
  return {"sha256sum.txt", "SHA256SUMS",           "SHA256SUMS.txt",       "sha256sums.txt",
          "sha256sums",    image_name + ".sha256", image_name + ".sha256sum", image_name + ".sha256.txt",
          "CHECKSUM",      "CHECKSUMS"};
}

std::string sha256_for(std::string_view text, const std::string& name) {
  for (const std::string& raw : lines_of(text)) {
    const std::string_view line = trim(raw);
    if (line.empty() || line.front() == '#') continue;
    // BSD form: "SHA256 (NAME) = HASH".
    if (line.rfind("SHA256 (", 0) == 0) {
      // The prefix is 8 characters long, so for "SHA256 (x.iso) = HASH" close is 13 and the name
      // is the 5 characters from 8. Searching from the right lets the name itself contain ") = ".
      const std::size_t close = line.rfind(") = ");
      if (close == std::string_view::npos || close < 8) continue;
      const std::string_view listed = line.substr(8, close - 8), hash = trim(line.substr(close + 4));
      if (is_sha256_hex(hash) && names(listed, name)) return lower_case(std::string(hash));
      continue;
    }
    // GNU form: "HASH  NAME" (text mode) or "HASH *NAME" (binary mode).
    if (line.size() < 66 || !is_sha256_hex(line.substr(0, 64)) || line[64] != ' ') continue;
    // Only one marker character is dropped after the first space, so a line with a single space
    // between hash and name is read as well.
    std::string_view listed = line.substr(65);
    if (!listed.empty() && (listed.front() == '*' || listed.front() == ' ')) listed.remove_prefix(1);
    if (names(listed, name)) return lower_case(std::string(line.substr(0, 64)));
  }
  return {};
}

std::optional<PublicKey> read_public_key(const std::string& path) {
  const auto text = read_whole(path, 4096);
  if (!text) return std::nullopt;
  // The first line that decodes to a key: minisign and signify write it after one comment line.
  for (const std::string& line : lines_of(*text)) {
    if (line.rfind("untrusted comment:", 0) == 0 || trim(line).empty()) continue;
    const auto bytes = base64(trim(line));
    // 42 bytes are 2 of algorithm, 8 of id and 32 of key. The first line that is neither comment
    // nor blank decides: if it holds no key, later lines are not tried.
    if (!bytes || bytes->size() != 42 || bytes->substr(0, 2) != "Ed") return std::nullopt;
    PublicKey key;
    key.name = std::filesystem::path(path).stem().string();
    key.id = bytes->substr(2, 8);
    key.key = bytes->substr(10, 32);
    return key;
  }
  return std::nullopt;
}

SignatureCheck check_signature(std::string_view signature, std::string_view data, const std::vector<PublicKey>& keys,
                               std::string& signed_by) {
  if (sodium_init() < 0) return SignatureCheck::bad;
  std::vector<std::string> lines = lines_of(signature);
  // Blank lines go first, so that the fixed positions below hold: comment, signature, trusted
  // comment, global signature.
  lines.erase(std::remove_if(lines.begin(), lines.end(), [](const std::string& l) { return trim(l).empty(); }),
              lines.end());
  if (lines.size() < 2 || lines[0].rfind("untrusted comment:", 0) != 0) return SignatureCheck::none;
  const auto bytes = base64(trim(lines[1]));
  // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature; another length counts as another
  // format, not as a bad signature.
  if (!bytes || bytes->size() != 74) return SignatureCheck::none;
  const std::string algorithm = bytes->substr(0, 2), id = bytes->substr(2, 8), sig = bytes->substr(10, 64);
  if (algorithm != "Ed" && algorithm != "ED") return SignatureCheck::none;
  const auto key = std::find_if(keys.begin(), keys.end(), [&](const PublicKey& k) { return k.id == id; });
  if (key == keys.end()) {
    signed_by = hex(id);
    return SignatureCheck::unknown_key;
  }
  // Set before the signature is verified, so signed_by holds the key's name for a bad one too.
  signed_by = key->name;

  std::string message(data);
  if (algorithm == "ED") {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                       0);
    message.assign(reinterpret_cast<const char*>(digest), sizeof digest);
  }
  if (!ed25519_ok(sig, message, key->key)) return SignatureCheck::bad;

  // Two lines pass for "Ed" only; three lines, a trusted comment without its signature, are bad
  // for either algorithm.
  if (lines.size() < 4) {
    // signify's signatures end here; minisign always adds the trusted comment.
    return algorithm == "Ed" && lines.size() == 2 ? SignatureCheck::verified : SignatureCheck::bad;
  }
  constexpr std::string_view trusted = "trusted comment: ";
  if (lines[2].rfind(trusted, 0) != 0) return SignatureCheck::bad;
  const auto global = base64(trim(lines[3]));
  if (!global || global->size() != 64) return SignatureCheck::bad;
  // The global signature covers the signature and the trusted comment, so neither can be
  // swapped for another.
  const std::string signed_comment = sig + lines[2].substr(trusted.size());
  return ed25519_ok(*global, signed_comment, key->key) ? SignatureCheck::verified : SignatureCheck::bad;
}

ChecksumFound find_checksum(const std::string& image_path, const std::string& key_dir) {
  ChecksumFound found;
  const std::filesystem::path image(image_path);
  const std::string name = image.filename().string();
  const std::filesystem::path dir = image.parent_path().empty() ? "." : image.parent_path();
  std::string text;
  // The decompressed image's name: the file's without its compression's ending.
  const std::string inner = decompressed_name(name);
  // The file's own name comes first, so a hash of the download wins over one of the decompressed
  // bytes. A candidate that exists but has no line for the name does not end the search.
  for (const std::string& listed : {name, inner}) {
    if (listed.empty()) continue;
    for (const std::string& candidate : checksum_file_names(listed)) {
      const auto content = read_whole(dir / candidate);
      if (!content) continue;
      const std::string sha = sha256_for(*content, listed);
      if (sha.empty()) continue;
      found.file = (dir / candidate).string();
      found.sha256 = sha;
      found.of_decompressed = listed != name;
      text = *content;
      break;
    }
    if (found.found()) break;
  }
  if (!found.found()) return found;

  // Void's sha256sum.txt has sha256sum.sig; minisign's default is the file's name + ".minisig".
  const std::filesystem::path sums(found.file);
  std::optional<std::string> signature;
  // For sha256sum.txt the order is sha256sum.txt.minisig, sha256sum.sig, sha256sum.txt.sig. The
  // first that can be read is the only one checked, even if its format turns out to be a foreign
  // one.
  for (const std::filesystem::path& candidate :
       {std::filesystem::path(found.file + ".minisig"), std::filesystem::path(sums).replace_extension(".sig"),
        std::filesystem::path(found.file + ".sig")}) {
    if (candidate == sums) continue;
    signature = read_whole(candidate, 64 * 1024);
    if (signature) {
      found.signature_file = candidate.string();
      break;
    }
  }
  if (!signature) return found;

  std::vector<PublicKey> keys;
  std::error_code error;
  // A key directory that cannot be opened gives an empty walk; with no keys, a well-formed
  // signature then ends as unknown_key.
  for (const auto& entry : std::filesystem::directory_iterator(key_dir, error)) {
    if (entry.path().extension() != ".pub") continue;
    if (auto key = read_public_key(entry.path().string())) keys.push_back(std::move(*key));
  }
  // The directory's order is unspecified; sorting keeps the choice the same each time when two key
  // files share an id, since check_signature takes the first match.
  std::sort(keys.begin(), keys.end(), [](const PublicKey& a, const PublicKey& b) { return a.name < b.name; });
  found.signature = check_signature(*signature, text, keys, found.signed_by);
  // A signature file in another format (an OpenPGP .sig) is no minisign signature to check.
  if (found.signature == SignatureCheck::none) found.signature_file.clear();
  return found;
}

}  // namespace kelvari
