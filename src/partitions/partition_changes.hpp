// The changes of a drive's partition table that the program offers: a new partition in free
// room, deleting a partition, a new empty table, a USB stick or SD card made a normal drive
// again (everything of a written image erased, one partition over the whole drive), and a drive
// prepared for installing Void Linux. Each is one function that a job runs on its worker
// thread; each returns its result with the record of every step it took.
//
// Every change first reads the drive again and refuses, with nothing written, a drive that is
// not the one the user confirmed, the drive that carries the running system, and a drive of
// which anything is in use (drive_guard.hpp). Everything that can be known beforehand is checked
// before the drive is touched: the request against the table as it is on the drive, the label
// against the filesystem, the room against what the filesystem needs, the tools installed. A
// stop asked for until then ends the change with nothing written; once writing has begun the
// change goes on to its end. The table is written through libfdisk, aligned to 1 MiB as it
// aligns by default; the kernel is told partition by partition (so it also works where it could
// not reread the whole table), and the change waits, for a while, until the kernel shows
// exactly the new table and each new partition's node names that partition, before anything is
// written onto one. Each destructive step also goes to the system log.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/jobs.hpp"
#include "core/lines.hpp"
#include "core/step_log.hpp"
#include "filesystems/installer.hpp"
#include "format/labels.hpp"
#include "partitions/drive_guard.hpp"
#include "partitions/drive_layout.hpp"
#include "partitions/signatures.hpp"

namespace kelvari {

enum class PartitionStep {
  check,              // the drive, what of it is in use, the request
  install_tools,      // the filesystems' tools, through XBPS
  erase_signatures,   // making a drive normal again: every old signature
  write_table,        // the table written through libfdisk
  tell_kernel,        // the kernel takes the changes and the new partitions' nodes appear
  create_filesystem,  // mkfs (or mkswap) on a new partition (PartitionProgress::partition)
  fstab,              // the lines of a deleted partition removed from /etc/fstab
  verify,             // what was made, read back
};

// Facts for a progress window, which makes its texts when it shows them.
struct PartitionProgress {
  PartitionStep step = PartitionStep::check;
  int partition = 0;                  // create_filesystem: the partition's number
  bool waiting_for_database = false;  // install_tools: XBPS waits for another one's database

  friend bool operator==(const PartitionProgress&, const PartitionProgress&) = default;
};

// Why a change did not start; nothing was written.
struct PartitionRefusal {
  enum class Reason {
    none,
    not_a_drive,         // no whole drive that holds a table (a partition, memory, an optical drive)
    drive_changed,       // not the drive that was confirmed (any more)
    system_disk,         // it carries the running system
    in_use,              // uses says what
    unwritable,          // it cannot be opened for writing (error: EROFS for a write-protected card)
    stopped,             // a stop was asked for before anything was written
    unknown_filesystem,  // no filesystem of the table (or none the change can make)
    label,               // the filesystem cannot hold the label (label says why)
    tools_missing,       // the filesystem's tools could not be installed (install)
    no_table,            // the drive holds no partition table to add to or delete from
    foreign_table,       // a Sun, SGI or BSD table, which this program does not change
    no_free_range,       // no free range starts at the start asked for (any more)
    inside_extended,     // the free range lies inside an MBR extended partition: logical only
    fifth_primary,       // an MBR holds at most four primary partitions, and has four
    table_full,          // every entry of a GPT is in use
    too_large,           // more than the free range holds (needed_bytes, available_bytes)
    too_small,           // less room than the filesystem or the layout needs (the same)
    no_such_partition,   // the table has no partition `number`
    holds_logical,       // partition `number` is an extended partition with logical ones in it
    not_removable,       // making a drive normal again is for USB drives and SD cards
    beyond_mbr,          // an MBR reaches 2^32 sectors (available_bytes), the drive is larger
  };
  Reason reason = Reason::none;
  std::vector<DriveUse> uses;
  int error = 0;
  LabelCheck label;
  std::string filesystem;  // label, unknown_filesystem: the filesystem asked for
  InstallResult install;
  std::uint64_t needed_bytes = 0;
  std::uint64_t available_bytes = 0;
  int number = 0;

  explicit operator bool() const { return reason != Reason::none; }
};

// Where a change failed once it had begun to write.
struct PartitionFailure {
  PartitionStep step = PartitionStep::check;
  int partition = 0;     // create_filesystem and tell_kernel: the partition concerned
  std::string tool;      // create_filesystem: the program whose exit status stopped it
  int status = 0;
  // What libfdisk, the kernel or the tool said (its last lines), as they say it (in English).
  std::string message;
  std::vector<Signature> left;  // verify: signatures found that should not be there
};

// What every change returns; each change's result adds its own facts.
struct PartitionOutcome {
  bool ok = false;
  std::string drive;  // the drive's node
  PartitionRefusal refusal;
  // Whether anything was written to the drive; never after a refusal, and after a failure only
  // when the failing step or one before it wrote.
  bool changed = false;
  std::optional<PartitionFailure> failure;
  DriveLayout layout;  // the drive read back at the end, when anything was written
  StepLog log;
};

// --- New partition -------------------------------------------------------------------------

struct NewPartitionRequest {
  DriveChoice drive;
  std::uint64_t start = 0;  // the start of a free range as read_drive_layout gives it
  // In bytes, rounded down to whole MiB; 0, or the range's size: all of the range.
  std::uint64_t size = 0;
  std::string filesystem{};  // an id of the filesystem table; empty: no filesystem
  std::string label{};       // the filesystem's label, as typed
  std::string name{};        // the GPT partition name; an MBR has none
};

struct NewPartitionResult : PartitionOutcome {
  int number = 0;
  std::string node;
  std::uint64_t start = 0;
  std::uint64_t size = 0;
  std::string filesystem;
  std::string label;  // as written (FAT's spelled out in ASCII)
};

// On a GPT, or as an MBR primary partition (never an extended or logical one).
NewPartitionResult create_partition(const NewPartitionRequest& request, const Publish<PartitionProgress>& publish = {},
                                    std::stop_token stop = {});

// --- Delete a partition ----------------------------------------------------------------------

// The lines of the file that name the partition (by node, link, UUID=, LABEL=, PARTUUID= or
// PARTLABEL=, read from the partition now), as the file has them: for the question before the
// delete.
std::vector<std::string> fstab_lines_naming(const std::string& partition_node, const std::string& path = fstab_path);

struct DeletePartitionRequest {
  DriveChoice drive;
  int number = 0;
  // Removes the lines naming it from /etc/fstab after the delete, under the fstab lock.
  bool remove_fstab_lines = false;
};

struct DeletePartitionResult : PartitionOutcome {
  std::string node;                      // the partition's node, as it was
  std::vector<std::string> fstab_lines;  // the lines naming it, found before the delete
  // How many lines went when they were to be removed; nullopt when that failed (or was not asked).
  std::optional<int> fstab_removed;
};

DeletePartitionResult delete_partition(const DeletePartitionRequest& request,
                                       const Publish<PartitionProgress>& publish = {}, std::stop_token stop = {});

// --- New partition table ---------------------------------------------------------------------

struct NewTableRequest {
  DriveChoice drive;
  TableType type = TableType::gpt;  // gpt or mbr
};

struct NewTableResult : PartitionOutcome {
  TableType type = TableType::gpt;
};

// An empty table over the whole drive; every signature on the drive (an old table, a filesystem
// on the whole drive) is erased with it.
NewTableResult create_partition_table(const NewTableRequest& request, const Publish<PartitionProgress>& publish = {},
                                      std::stop_token stop = {});

// --- A normal drive again ---------------------------------------------------------------------

// FAT32 up to 32 GiB, which every system reads, and exFAT above, where FAT32's 4 GiB limit per
// file starts to matter and which Windows formats such drives with.
std::string restore_filesystem_for(std::uint64_t drive_bytes);

struct RestoreRequest {
  DriveChoice drive;
  TableType type = TableType::mbr;  // mbr or gpt
  std::string filesystem{};         // an id of the filesystem table; empty: restore_filesystem_for
  std::string label = "USB";
};

struct RestoreResult : PartitionOutcome {
  TableType type = TableType::mbr;
  std::string filesystem;
  std::string label;  // as written
  std::string node;   // the one partition
  std::uint64_t partition_size = 0;
  std::vector<Signature> erased;  // the old signatures, in the order erased
};

// For a USB drive or an SD card (or a loop device: an image of one): erases every signature of
// the drive and of its partitions (a written image's ISO 9660, its MBR and GPT, the backup GPT
// at the end of the drive; also where a write was cut off), and the first and the last MiB,
// checks that none is left, then writes a new table with one partition over the whole drive
// and its filesystem, and checks that the drive and the partition hold only the new signatures.
RestoreResult restore_drive(const RestoreRequest& request, const Publish<PartitionProgress>& publish = {},
                            std::stop_token stop = {});

// --- Prepared for installing Void ------------------------------------------------------------

enum class Firmware { uefi, bios };

inline constexpr std::uint64_t efi_partition_bytes = 512 * mib;
inline constexpr std::uint64_t bios_boot_bytes = 1 * mib;
// The base system with a kernel takes about 1 GiB; less than this leaves no room to update it.
inline constexpr std::uint64_t void_root_minimum_bytes = 2 * gib;

struct VoidLayoutRequest {
  DriveChoice drive;
  Firmware firmware = Firmware::uefi;
  std::uint64_t swap_bytes = 0;         // rounded up to whole MiB; 0: no swap partition
  std::string root_filesystem = "ext4";  // ext4 or btrfs
};

struct VoidPartition {
  enum class Role { efi, bios_boot, swap, root };
  Role role = Role::root;
  int number = 0;
  std::string node;
  std::uint64_t start = 0;
  std::uint64_t size = 0;
  std::string type_guid;
  std::string filesystem;  // "vfat", "swap", "ext4", "btrfs"; empty for the BIOS boot partition
  std::string label;
};

struct VoidLayoutResult : PartitionOutcome {
  Firmware firmware = Firmware::uefi;
  std::vector<VoidPartition> partitions;  // in the drive's order
  // What to choose in void-installer: the disk for the boot loader, and the partitions.
  std::string bootloader_disk;
  const VoidPartition* partition(VoidPartition::Role role) const;
};

// A new GPT over the whole drive: an EFI system partition of 512 MiB with FAT32 (UEFI) or a
// BIOS boot partition of 1 MiB for GRUB (BIOS), an optional swap partition, and the root
// partition over the rest.
VoidLayoutResult prepare_void_install(const VoidLayoutRequest& request,
                                      const Publish<PartitionProgress>& publish = {}, std::stop_token stop = {});

}  // namespace kelvari
