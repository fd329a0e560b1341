#include "partitions/signatures.hpp"

#include <blkid/blkid.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/strings.hpp"

namespace kelvari {

namespace {

struct ProbeDeleter {
  void operator()(blkid_struct_probe* probe) const { blkid_free_probe(probe); }
};
using Probe = std::unique_ptr<blkid_struct_probe, ProbeDeleter>;

// A probe that reports every signature with its magic, as wipefs asks: superblocks of every
// kind (also with a bad checksum, which other tools may still take for one) and partition
// tables, a GPT also without its protective MBR.
Probe magic_probe(int fd, std::uint64_t offset, std::uint64_t size) {
  Probe probe(blkid_new_probe());
  if (!probe ||
      blkid_probe_set_device(probe.get(), fd, static_cast<blkid_loff_t>(offset), static_cast<blkid_loff_t>(size)) != 0)
    return nullptr;
  blkid_probe_enable_superblocks(probe.get(), 1);
  blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_MAGIC | BLKID_SUBLKS_TYPE | BLKID_SUBLKS_BADCSUM);
  blkid_probe_enable_partitions(probe.get(), 1);
  blkid_probe_set_partitions_flags(probe.get(), BLKID_PARTS_MAGIC | BLKID_PARTS_FORCE_GPT);
  return probe;
}

std::string value(blkid_probe probe, const char* name, std::size_t* length = nullptr) {
  const char* data = nullptr;
  std::size_t size = 0;
  if (blkid_probe_lookup_value(probe, name, &data, &size) != 0 || !data) return {};
  if (length) *length = size;
  return std::string(data);
}

// The signature the probe stands on now.
Signature current(blkid_probe probe, std::uint64_t offset) {
  Signature signature;
  std::string type = value(probe, "TYPE");
  const char* where = "SBMAGIC_OFFSET";
  const char* magic = "SBMAGIC";
  if (type.empty()) {
    type = value(probe, "PTTYPE");
    signature.table = true;
    where = "PTMAGIC_OFFSET";
    magic = "PTMAGIC";
  }
  signature.type = type;
  signature.offset = offset + std::strtoull(value(probe, where).c_str(), nullptr, 10);
  value(probe, magic, &signature.length);
  return signature;
}

}  // namespace

std::vector<Signature> find_signatures(int fd, std::uint64_t offset, std::uint64_t size) {
  std::vector<Signature> found;
  const Probe probe = magic_probe(fd, offset, size);
  if (!probe) return found;
  while (blkid_do_probe(probe.get()) == 0) found.push_back(current(probe.get(), offset));
  return found;
}

std::vector<Signature> find_signatures(const std::string& node) {
  const int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::vector<Signature> found = find_signatures(fd);
  ::close(fd);
  return found;
}

Erased erase_signatures(int fd, std::uint64_t offset, std::uint64_t size) {
  Erased erased;
  const Probe probe = magic_probe(fd, offset, size);
  if (!probe) {
    erased.failure = system_message(errno ? errno : EINVAL);
    return erased;
  }
  // A drive holds a handful of signatures; a wipe that does not stick would otherwise find the
  // same one for ever.
  for (int round = 0; blkid_do_probe(probe.get()) == 0; ++round) {
    if (round == 256) {
      erased.failure = "the signatures keep coming back";
      break;
    }
    const Signature signature = current(probe.get(), offset);
    errno = 0;
    if (blkid_do_wipe(probe.get(), 0) != 0) {
      erased.failure = signature.type + ": " + system_message(errno ? errno : EIO);
      break;
    }
    erased.signatures.push_back(signature);
  }
  if (erased.failure.empty() && ::fdatasync(fd) != 0) erased.failure = system_message(errno);
  return erased;
}

std::string signatures_text(const std::vector<Signature>& signatures) {
  std::string text;
  for (const Signature& signature : signatures) {
    char offset[32];
    std::snprintf(offset, sizeof offset, "0x%llx", static_cast<unsigned long long>(signature.offset));
    text += (text.empty() ? "" : ", ") + signature.type + " (" + offset + ")";
  }
  return text;
}

}  // namespace kelvari
