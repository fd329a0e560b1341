// The /etc/fstab lines Kelvari writes and removes. A machine whose fstab is broken may not boot,
// so every change here either happens whole or leaves the file as it was: an entry is appended
// in one piece (and cut off again if the write fails part-way), and a removal writes the kept
// lines to a new file that is renamed over the old one only once it is safely on disk. Two
// Kelvari windows can run at once (pkexec gives them no session bus to find each other), so
// every change holds an exclusive lock for the whole of its read, change and write.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/lines.hpp"
#include "core/mounts.hpp"

namespace kelvari {

// The lock file every change of /etc/fstab holds with flock(LOCK_EX).
inline constexpr const char* fstab_lock_path = "/run/kelvari-fstab.lock";

// The exclusive lock on fstab_lock_path, held while the object lives (the kernel lets go of it
// when the process ends, however it ends). By default it waits up to ten seconds for another
// holder; with Wait::no it is tried once.
class FstabLock {
 public:
  enum class Wait { up_to_ten_seconds, no };
  explicit FstabLock(Wait wait = Wait::up_to_ten_seconds);
  ~FstabLock();
  FstabLock(const FstabLock&) = delete;
  FstabLock& operator=(const FstabLock&) = delete;
  explicit operator bool() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

// The options of every entry Kelvari writes, and of the mount that goes with it, so that what
// is mounted now is what the next boot mounts. nofail lets the boot scripts' fsck -A and
// mount -a pass over a removable drive that is not plugged in, instead of stopping the boot in
// the emergency shell.
inline constexpr const char* entry_options = "defaults,noatime,nofail";

// The entry for a partition mounted at target:
// "UUID=<uuid>  <escaped target>  <fs_type>  defaults,noatime,nofail  0  2\n".
std::string fstab_entry(const std::string& uuid, const std::string& target, const std::string& fs_type);

// Appends entry to the file (created when missing; a symbolic link is followed and stays).
// When the file's last byte is not a line feed, one is written first so that the entry starts
// a line of its own. Returns false when the lock cannot be had, the file cannot be opened or
// the write, flush or close fails; a write that fails part-way is cut off again, so the file
// keeps its old bytes.
bool append_fstab_entry(const std::string& entry, const std::string& path = fstab_path);

// Where each field of an fstab line starts and ends: libmount splits a line at blanks (spaces and
// tabs). None for a comment or a blank line.
struct FieldSpan {
  std::size_t start = 0, end = 0;
};
std::vector<FieldSpan> fstab_field_spans(const std::string& line);
// The fields themselves, as the file spells them (escapes and all).
std::vector<std::string> fstab_fields(const std::string& line);

// Every name under which fstab can mean one device: its node and the tags read from it. A tag
// left empty names nothing.
struct DeviceNames {
  std::string node;  // e.g. /dev/sdb1
  std::string uuid, label, partuuid, partlabel;
};

// True when an fstab source field (as the file spells it, escapes and all) means the device:
// the node itself, a path whose symbolic links lead to the node (/dev/disk/by-*, or any
// other), or UUID=, LABEL=, PARTUUID=, PARTLABEL= (quoted or not) with the device's value. A
// /dev/disk/by-uuid, -label, -partuuid or -partlabel path that does not exist here (no udev)
// is read as the tag it stands for, since at boot udev makes it.
bool names_device(const std::string& source_field, const DeviceNames& device);

// True when the line belongs to the device or the mount point: its first field means the
// device (names_device), or its second field is mount_point compared as a path: escapes
// decoded, repeated and trailing slashes ignored, symbolic links not followed (they may lead
// elsewhere at boot). mount_point is the path itself, not its escaped form; an empty one
// matches nothing. Comment and blank lines never match.
bool is_line_of(const std::string& line, const DeviceNames& device, const std::string& mount_point);

// True when some line of content (other than comments) names the device in its first field.
bool lists_device(const std::string& content, const DeviceNames& device);
// The same for the file; false when it cannot be read.
bool device_in_fstab(const DeviceNames& device, const std::string& path = fstab_path);

struct KeptLines {
  std::string content;  // every kept line, in order, each followed by one line feed
  int dropped = 0;      // how many lines were left out
  std::vector<std::string> dropped_lines;  // those lines, in order, without their line feeds
};

// Splits content at its line feeds and leaves out the lines of the device and mount point.
KeptLines without_lines_of(const std::string& content, const DeviceNames& device,
                           const std::string& mount_point);

// Removes the lines of the device and mount point from the file and returns how many went. The
// old file is read whole first (a read error leaves it alone); the kept lines go to a new file
// beside it (beside the file a symbolic link leads to, which stays a link) with the old file's
// mode and owner, which is flushed to disk and renamed over the old one. The new file gets its
// name only once it is on disk, right before the rename, so a rewrite killed before then leaves
// nothing. Nothing is written when no line belongs to the device. A new file that a killed
// rewrite left behind is removed.
// nullopt when the lock cannot be had or the file could not be read or replaced; it is then
// unchanged and no new file is left behind. A missing file has nothing to remove: 0. removed,
// when given, receives the lines that went (for the job's record and the system log).
std::optional<int> remove_fstab_lines(const DeviceNames& device, const std::string& mount_point,
                                      const std::string& path = fstab_path,
                                      std::vector<std::string>* removed = nullptr);

// How a change of one line ended.
enum class LineEdit {
  done,       // the line was replaced (or removed) and the file rewritten
  not_found,  // no line of the file is that line (any more): nothing was written
  refused,    // the new line would not be one line (it holds a line feed or a NUL byte)
  failed,     // the lock could not be had, or the file could not be read or replaced
};

// Replaces the first line of the file that is exactly `line` (as read, without its line feed) by
// `replacement`, or removes it (with its line feed) when replacement is nullopt; every other byte
// of the file stays as it was. Under the lock, by the same atomic rewrite as remove_fstab_lines
// (the old file's mode and owner kept, a symbolic link kept).
LineEdit replace_fstab_line(const std::string& line, const std::optional<std::string>& replacement,
                            const std::string& path = fstab_path);

// The new file of a rewrite of the file at path, made beside it where the filesystem cannot make
// an unnamed one: named path + ".kelvari-" and six random characters, created empty with mode
// 0600 and opened for writing. Its descriptor (the caller closes it) and in name its path; -1
// and an empty name when it cannot be made.
int open_fstab_rewrite_file(const std::string& path, std::string& name);

// At start: removes the new files of rewrites that were killed before their rename (SIGKILL, a
// power cut) from beside the file at path (the file a symbolic link leads to), as
// remove_fstab_lines does before each rewrite, provided that no Kelvari is changing the file
// now: the lock is tried once, without waiting. How many went; nullopt, with every file left
// in place, when another holds the lock (the file of its rewrite under way may be among them).
std::optional<int> remove_left_fstab_files(const std::string& path = fstab_path);

}  // namespace kelvari
