// A drive as its partition table describes it, read through util-linux's libfdisk (the library
// of fdisk and sfdisk, never a tool's text): the kind of table, the drive's size and sector
// size, each partition with its place, type and name, and the free room where a new partition
// fits. Reading opens the device for reading only and changes nothing, so it is safe on a
// worker thread and harmless on a drive that holds no table, cannot be read, or is a loop
// device that the kernel does not partition.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvari {

inline constexpr std::uint64_t mib = std::uint64_t{1} << 20;
inline constexpr std::uint64_t gib = std::uint64_t{1} << 30;

enum class TableType {
  none,   // no partition table (blank, a filesystem on the whole drive, an unreadable start)
  gpt,
  mbr,    // the DOS partition table ("dos" to libfdisk and libblkid)
  other,  // a table this program reads but does not change (Sun, SGI, BSD)
};

// The partition types the program writes. GPT names them by GUID (upper case, as libfdisk and
// sfdisk spell them), MBR by a one-byte code.
namespace gpt_type {
inline constexpr const char* efi_system = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B";
inline constexpr const char* bios_boot = "21686148-6449-6E6F-744E-656564454649";
inline constexpr const char* linux_swap = "0657FD6D-A4AB-43C4-84E5-0933C84B4F4F";
inline constexpr const char* linux_filesystem = "0FC63DAF-8483-4772-8E79-3D69D8477DE4";
inline constexpr const char* basic_data = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";  // Windows, FAT, exFAT
}  // namespace gpt_type
namespace mbr_type {
inline constexpr unsigned linux_filesystem = 0x83;
inline constexpr unsigned linux_swap = 0x82;
inline constexpr unsigned fat32_lba = 0x0c;
inline constexpr unsigned ntfs_exfat = 0x07;
}  // namespace mbr_type

// The type a new partition gets for a filesystem of the filesystem table (empty: none).
std::string gpt_type_for(const std::string& filesystem);
unsigned mbr_type_for(const std::string& filesystem);

struct LayoutPartition {
  int number = 0;            // as the kernel numbers it (1 for /dev/sdb1)
  std::string node;          // the kernel's node for it; empty while it has none
  std::uint64_t start = 0;   // in bytes from the drive's start
  std::uint64_t size = 0;    // in bytes
  std::string type_guid;     // GPT
  unsigned type_code = 0;    // MBR
  std::string type_name;     // libfdisk's English name of the type ("EFI System")
  std::string name;          // the GPT partition name (PARTLABEL); MBR has none
  bool container = false;    // an MBR extended partition, which holds the logical ones
  bool logical = false;      // an MBR logical partition (number 5 onwards)

  friend bool operator==(const LayoutPartition&, const LayoutPartition&) = default;
};

// Room no partition uses, at least 1 MiB, its start rounded up to a whole MiB (libfdisk's
// alignment).
struct FreeRange {
  std::uint64_t start = 0;
  std::uint64_t size = 0;
  bool in_extended = false;  // inside an MBR extended partition: room for logical partitions only

  friend bool operator==(const FreeRange&, const FreeRange&) = default;
};

struct DriveLayout {
  enum class Read {
    ok,
    no_device,   // the node is no block device
    unreadable,  // it could not be opened or read (error)
  };
  Read read = Read::no_device;
  int error = 0;  // errno
  std::string node;
  TableType table = TableType::none;
  std::string table_name;  // libfdisk's name of the table: "gpt", "dos", "sun", ...
  std::string table_id;    // a GPT's disk GUID, an MBR's "0x1a2b3c4d"
  std::uint64_t size = 0;  // the drive's size in bytes
  unsigned sector_size = 512;
  // A signature on the drive beside or instead of the table (a filesystem on the whole drive,
  // the remains of a written image: "iso9660"); empty when there is none.
  std::string collision;
  std::vector<LayoutPartition> partitions;  // by number
  std::vector<FreeRange> free;              // in the drive's order
  std::uint64_t free_bytes = 0;             // all of free together
  std::size_t max_partitions = 0;           // entries the table holds (MBR: 4 primary)

  bool ok() const { return read == Read::ok; }
  const LayoutPartition* partition(int number) const;
  // MBR: the primary entries in use (an extended partition is one).
  int primaries_used() const;
  // The free range that starts at start, or nullptr.
  const FreeRange* free_range_at(std::uint64_t start) const;
};

// Safe on a worker thread.
DriveLayout read_drive_layout(const std::string& node);

}  // namespace kelvari
