// The /etc/fstab lines Kelvari writes and removes. A machine whose fstab is broken may not boot,
// so every change here either happens whole or leaves the file as it was: an entry is appended
// in one piece (and cut off again if the write fails part-way), and a removal writes the kept
// lines to a new file that is renamed over the old one only once it is safely on disk.
#pragma once

#include <string>

#include "core/lines.hpp"

namespace kelvari {

// A path as one fstab field: space, tab, line feed and backslash become the octal escapes
// "\040", "\011", "\012" and "\134" that libmount (mount, findmnt, fsck) decodes. Every other
// byte stays as it is.
std::string escape_fstab_field(const std::string& text);

// The entry for a partition mounted at target:
// "UUID=<uuid>  <escaped target>  <fs_type>  defaults,noatime,nofail  0  2\n".
// nofail lets the boot scripts' fsck -A and mount -a pass over a removable drive that is not
// plugged in, instead of stopping the boot in the emergency shell.
std::string fstab_entry(const std::string& uuid, const std::string& target, const std::string& fs_type);

// Appends entry to the file (created when missing). When the file's last byte is not a line
// feed, one is written first so that the entry starts a line of its own. Returns false when
// the file cannot be opened or the write, flush or close fails; a write that fails part-way is
// cut off again, so the file keeps its old bytes.
bool append_fstab_entry(const std::string& entry, const std::string& path = fstab_path);

// True when the line belongs to the device or the mount point: its first field is the device
// path, or its second field is mount_point (as /proc/mounts writes it). Fields are compared
// whole and by the path they name once their octal escapes are read ("\040" and a space alike),
// so /dev/sdb10 and /mnt/data2 are not lines of /dev/sdb1 and /mnt/data. An empty mount_point
// matches nothing; comment lines never match.
bool is_line_of(const std::string& line, const std::string& device, const std::string& mount_point);

struct KeptLines {
  std::string content;  // every kept line, in order, each followed by one line feed
  int dropped = 0;      // how many lines were left out
};

// Splits content at its line feeds and leaves out the lines of the device and mount point.
KeptLines without_lines_of(const std::string& content, const std::string& device,
                           const std::string& mount_point);

// Removes the lines of the device and mount point from the file. The old file is read whole
// first (a read error leaves it alone); the kept lines go to a new file beside it with the old
// file's mode and owner, which is flushed to disk and renamed over the old one. Nothing is
// written when no line belongs to the device. Returns false when the file could not be read or
// replaced; it is then unchanged and no new file is left behind. A missing file has nothing to
// remove and counts as done.
bool remove_fstab_lines(const std::string& device, const std::string& mount_point,
                        const std::string& path = fstab_path);

}  // namespace kelvari
