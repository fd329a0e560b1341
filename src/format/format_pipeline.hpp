// The shell commands that format one device, and the order in which they run: make sure the
// filesystem's tools are installed, optionally overwrite the device with random data, optionally
// write a new GPT table with one partition spanning the device, clear old signatures from the
// target and create the filesystem there. Each command is built by a pure function, so the exact
// text for a hostile label or an odd device name can be checked without touching a disk.
#pragma once

#include <chrono>
#include <string>

#include "core/command.hpp"

namespace kelvari {

// What the user chose in the format window.
struct FormatChoices {
  std::string device;       // the device node the window was opened for
  std::string type;         // "ext4", "vfat", "exfat", "ntfs" or "btrfs"
  std::string label;        // exactly as typed, UTF-8, may be empty
  bool secure_erase = false;
  bool new_table = false;
};

// The label cut to the 11 bytes a FAT volume label holds, shortened further to the last whole
// UTF-8 character, so that mkfs.fat never receives a split character.
std::string cut_vfat_label(const std::string& label);

// The node of the first partition after a new table. The kernel appends "p1" to disk names
// that end in a digit (nvme0n1p1, mmcblk0p1, loop0p1) and "1" to the others (sdb1, vda1).
std::string first_partition_path(const std::string& device);

// shred -v -n 1 DEVICE 2>&1 | tail -1: one pass of random data; of the progress lines only the
// last one reaches the program's output.
Command secure_erase_command(const std::string& device);
// parted -s DEVICE mklabel gpt
Command new_table_command(const std::string& device);
// parted -s DEVICE mkpart primary 0% 100%
Command new_partition_command(const std::string& device);
// udevadm settle --timeout=5: lets a running udev finish with the new partition.
Command settle_command();
// wipefs -a TARGET
Command wipe_signatures_command(const std::string& target);
// mkfs.fat -F32 -n LABEL11 TARGET; mkfs.ntfs / mkfs.btrfs -f -L LABEL TARGET;
// mkfs.exfat -L LABEL TARGET; mkfs.<type> -F -L LABEL TARGET for the rest (ext4).
Command filesystem_command(const std::string& type, const std::string& label,
                           const std::string& target);

// Waits until node exists as a block device, at most `limit`. The kernel announces a new
// partition a moment after parted returns on some systems, and udev may still be renaming or
// creating the node. Returns whether it is there.
bool wait_for_device_node(const std::string& node,
                          std::chrono::milliseconds limit = std::chrono::seconds(5));

// Runs every step in order and returns true when the filesystem command exited with 0. The
// exit statuses of the preparatory steps are not examined: if one of them matters, the
// filesystem command fails too.
bool run_format_pipeline(const FormatChoices& choices);

}  // namespace kelvari
