// The filesystems the program creates, in one table that everything else reads: the format
// window's choices, the XBPS package with each one's tools, the form of its mkfs command, the
// rule its label must follow, the smallest device it is made on, and the commands that check and
// repair it. A new filesystem is one new row here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvari {

// The unit in which a filesystem counts its label's length.
enum class LabelUnit {
  ascii_bytes,  // FAT: bytes of the OEM code page; the program writes only ASCII there
  utf16_units,  // exFAT, NTFS: UTF-16 code units (a character beyond U+FFFF takes two)
  utf8_bytes,   // ext4, Btrfs: the bytes of the UTF-8 text
};

struct LabelRule {
  LabelUnit unit = LabelUnit::utf8_bytes;
  std::size_t max = 0;  // in `unit`
  // Printable characters the filesystem's tools refuse. Control characters are refused for
  // every filesystem: no one means to put a line feed or a tab into a name shown in a list.
  std::string_view refused{};
  // FAT keeps a label in an OEM code page, which has no room for most of what a user types:
  // letters with a usual ASCII spelling are written that way ("Ä" as "AE"), and a label longer
  // than `max` is cut there instead of refused, as FAT tools have always done.
  bool spelled_in_ascii = false;
  bool no_leading_space = false;
  // A label the filesystem reads back as no label at all.
  std::string_view means_no_label{};
};

// How a checker's exit status reads: each tool gives its numbers a meaning of its own.
enum class CheckerStatus {
  fsck_bits,  // e2fsck and fsck.exfat: bit flags 1 corrected, 2 reboot, 4 left, 8 operation,
              // 16 usage, 32 cancelled, 128 library
  fat,        // fsck.fat: 0 nothing found, 1 errors found (or changed), 2 usage
  ntfsfix,    // 0 done, 1 failed (with -n: something would have to be corrected)
  btrfs,      // btrfs check: 0 no errors, 1 errors (or the filesystem could not be read)
};

struct Filesystem {
  std::string_view id{};       // as libblkid names the type; what the pipeline is given
  std::string_view shown{};    // the format window's text for it, the same in both languages
  std::string_view name{};     // its name in a sentence ("An exFAT label holds ...")
  std::string_view package{};  // the XBPS package that holds its tools
  std::string_view mkfs{};     // the program that creates it
  std::vector<std::string_view> mkfs_options{};  // before the label option
  std::string_view label_option{};
  // The locale the mkfs program must run in to read a UTF-8 label (mkfs.exfat converts the
  // label with the locale's character set and fails in the C locale); empty when it reads
  // the bytes as they are.
  std::string_view mkfs_locale{};
  LabelRule label;
  // The smallest device, in MiB, on which its mkfs makes a filesystem that others can read.
  std::uint64_t minimum_mib = 0;
  // Checking an existing filesystem, the device's path following each command: the check that
  // only reads and reports (it exits with 0 for a clean filesystem), and the repair (empty when
  // none is offered).
  std::vector<std::string_view> check{};
  std::vector<std::string_view> repair{};
  // The repair to run when the first one stops because it will not decide on its own (e2fsck
  // -p leaves to a person what it cannot fix safely); empty when there is none.
  std::vector<std::string_view> repair_harder{};
  CheckerStatus checker_status = CheckerStatus::fsck_bits;
  // false when the repair's exit status cannot tell "nothing to do" from "repaired" from "still
  // damaged" (ntfsfix says 0 in all three, fsck.fat 1 for found and for fixed): the check is then
  // run before the repair and again after it.
  bool repair_status_tells = true;
};

// In the order the format window offers them; the first is the default.
const std::vector<Filesystem>& filesystems();

// The row with this id (compared exactly), or nullptr.
const Filesystem* find_filesystem(std::string_view id);

}  // namespace kelvari
