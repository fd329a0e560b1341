// The signatures libblkid finds on a device or a stretch of it: filesystem superblocks, RAID and
// LVM headers, partition tables (a GPT also when its protective MBR is gone, and its backup
// header at the drive's end), each with the place of its magic bytes. Erasing them the way
// wipefs does, through libblkid's own wipe, overwrites exactly those bytes, after which no prober
// takes the drive for what it held.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvari {

struct Signature {
  std::string type;          // as libblkid names it: "iso9660", "vfat", "gpt", "dos", "PMBR"
  bool table = false;        // a partition table rather than a filesystem or a RAID header
  std::uint64_t offset = 0;  // of the magic bytes, from the start of the device
  std::size_t length = 0;    // of the magic bytes

  friend bool operator==(const Signature&, const Signature&) = default;
};

// Every signature in the `size` bytes from `offset` of the device open as fd (size 0: to its
// end). Does not change anything.
std::vector<Signature> find_signatures(int fd, std::uint64_t offset = 0, std::uint64_t size = 0);
// The same for a node, opened for reading; empty when it cannot be opened.
std::vector<Signature> find_signatures(const std::string& node);

struct Erased {
  std::vector<Signature> signatures;  // in the order erased
  std::string failure;                // why erasing stopped early; empty when it did not
};

// Erases every signature in the stretch, again and again until libblkid finds none (erasing one
// can uncover another: the backup GPT header once the primary is gone). fd must be open for
// writing.
Erased erase_signatures(int fd, std::uint64_t offset = 0, std::uint64_t size = 0);

// The signatures as a list for a record, the same in both languages: "iso9660 (0x8001), dos (0x1fe)".
std::string signatures_text(const std::vector<Signature>& signatures);

}  // namespace kelvari
