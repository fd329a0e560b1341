#include "filesystems/filesystems.hpp"

namespace kelvari {

const std::vector<Filesystem>& filesystems() {
  static const std::vector<Filesystem> table = {
      {.id = "ext4",
       .shown = "ext4 (Linux)",
       .name = "ext4",
       .package = "e2fsprogs",
       .mkfs = "mkfs.ext4",
       .mkfs_options = {"-F"},
       .label_option = "-L",
       .mkfs_locale = {},
       // mke2fs cuts a longer label at byte 16 with only a warning, in the middle of a
       // character if need be.
       .label = {.unit = LabelUnit::utf8_bytes, .max = 16},
       .minimum_mib = 1,
       .check = {"e2fsck", "-f", "-n"},
       .repair = {"e2fsck", "-f", "-p"},
       .repair_harder = {"e2fsck", "-f", "-y"},
       .checker_status = CheckerStatus::fsck_bits},
      {.id = "vfat",
       .shown = "vfat / FAT32",
       .name = "FAT32",
       .package = "dosfstools",
       .mkfs = "mkfs.fat",
       .mkfs_options = {"-F32"},
       .label_option = "-n",
       .mkfs_locale = {},
       // What mkfs.fat of dosfstools 4.2 refuses; it also refuses every character outside
       // ASCII, whatever the code page holds.
       .label = {.unit = LabelUnit::ascii_bytes,
                 .max = 11,
                 .refused = "*?.,;:/\\|+=<>[]\"",
                 .spelled_in_ascii = true,
                 .no_leading_space = true,
                 .means_no_label = "NO NAME"},
       // FAT32 needs 65525 clusters; on less, mkfs.fat makes a FAT32 that Windows reads as FAT16.
       .minimum_mib = 33,
       .check = {"fsck.fat", "-n"},
       .repair = {"fsck.fat", "-a"},
       .checker_status = CheckerStatus::fat,
       .repair_status_tells = false},
      {.id = "exfat",
       .shown = "exFAT",
       .name = "exFAT",
       // exfatprogs, not exfat-utils: only its mkfs.exfat takes -L, and it replaces
       // exfat-utils on XBPS systems.
       .package = "exfatprogs",
       .mkfs = "mkfs.exfat",
       // It knows no -F and refuses to run when given one.
       .mkfs_options = {},
       .label_option = "-L",
       .mkfs_locale = "C.UTF-8",
       .label = {.unit = LabelUnit::utf16_units, .max = 11},
       .minimum_mib = 3,
       .check = {"fsck.exfat", "-n"},
       .repair = {"fsck.exfat", "-y"},
       .checker_status = CheckerStatus::fsck_bits},
      {.id = "ntfs",
       .shown = "NTFS (Windows)",
       .name = "NTFS",
       .package = "ntfs-3g",
       .mkfs = "mkfs.ntfs",
       .mkfs_options = {"-f"},
       .label_option = "-L",
       .mkfs_locale = {},
       // NTFS holds 128 units, but in the record mkfs.ntfs writes, unit 64 onwards crosses a
       // sector end whose bytes libblkid reads without the record's fix-up: the drive list and
       // /dev/disk/by-label would show a damaged label.
       .label = {.unit = LabelUnit::utf16_units, .max = 63},
       .minimum_mib = 2,
       .check = {"ntfsfix", "-n"},
       .repair = {"ntfsfix"},
       .checker_status = CheckerStatus::ntfsfix,
       .repair_status_tells = false},
      {.id = "btrfs",
       .shown = "Btrfs (Linux)",
       .name = "Btrfs",
       .package = "btrfs-progs",
       .mkfs = "mkfs.btrfs",
       .mkfs_options = {"-f"},
       .label_option = "-L",
       .mkfs_locale = {},
       .label = {.unit = LabelUnit::utf8_bytes, .max = 255},
       .minimum_mib = 109,
       // btrfs check's own documentation warns against --repair: the program offers none.
       .check = {"btrfs", "check", "--readonly"},
       .checker_status = CheckerStatus::btrfs},
  };
  return table;
}

const Filesystem* find_filesystem(std::string_view id) {
  for (const auto& filesystem : filesystems())
    if (filesystem.id == id) return &filesystem;
  return nullptr;
}

}  // namespace kelvari
