// Would this system boot? A wrong /etc/fstab line is the commonest way a disk tool leaves a
// machine in the emergency shell, so every boot-time line of /etc/fstab and /etc/crypttab is
// read as Void's boot scripts read it (runit's core-services: crypt.awk opens crypttab, fsck -A
// checks, mount -a mounts, swapon -a turns swap on) and given a verdict with its evidence: the
// source found now or not, the mount point, the kernel's driver and the tools of the type, the
// order of the lines, and the line itself tried by a real mount in a mount namespace of a child
// process of its own (the boot replayed, line by line), which the kernel takes down with every
// mount in it when the child ends. Nothing here changes this process's mount table or a device's
// contents beyond what the mount itself does (the mounts are read-only where the filesystem
// allows). The mends change exactly one line of /etc/fstab, under its lock and by its atomic
// rewrite.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/fstab.hpp"
#include "core/step_log.hpp"

namespace kelvari {

inline constexpr const char* crypttab_path = "/etc/crypttab";

// The files the check reads; tests point them at files of their own.
struct BootCheckPaths {
  std::string fstab = fstab_path;
  std::string crypttab = crypttab_path;
  std::string proc_filesystems = "/proc/filesystems";
  // The running kernel's modules (modules.dep, modules.builtin); empty: /lib/modules/$(uname -r).
  std::string modules_dir;
};

struct BootCheckOptions {
  // How long one line's replayed mount may take before it counts as a device that does not
  // answer and is stopped.
  std::chrono::milliseconds line_limit = std::chrono::seconds(15);
  // Whether the lines are tried by a real mount at all.
  bool replay = true;
};

enum class BootFile { fstab, crypttab };

// What the boot would do with a line.
enum class BootVerdict {
  ok,          // mounted (opened, turned on) at boot
  skipped,     // passed over at boot without stopping it (a warning)
  stops_boot,  // the boot stops in the emergency shell (an error)
};

enum class Severity { info, warning, error };

// One fact about a line. The texts for them are made when shown (boot_check_texts.hpp).
enum class BootFindingKind {
  // The line itself
  not_understood,      // libmount cannot parse it; mount -a passes over it
  noauto,              // noauto: the boot does not mount it
  root_line,           // "/": the kernel mounts it, the boot only remounts it; not tried
  // The source
  source_found,            // subject (as written) is device now
  source_missing,          // subject names no device present now
  source_unsupported_tag,  // subject looks like NAME=value with a NAME libmount does not know
  source_not_block_device, // subject is a directory, a file or a device that is not a block device
  source_not_checked,      // a pseudo or network filesystem: its source names no device
  // The mount point
  mount_point_found,          // subject exists and is a directory
  mount_point_missing,        // subject does not exist (other: the mount point of another line it lies under)
  mount_point_not_directory,  // subject is not a directory
  mount_point_not_canonical,  // subject leads to other through a symbolic link or an extra slash
  mount_point_made_by_mount,  // subject is missing, but x-mount.mkdir makes it
  // The type and its tools
  type_found,              // subject is a type the kernel has (or a helper program mounts)
  type_from_device,        // the line says auto; the device holds subject
  type_not_in_kernel,      // the kernel has no driver for subject (neither loaded nor a module)
  type_mismatch,           // the line says subject, the device holds other
  no_filesystem_on_device, // no signature on device; other: why libblkid found none
  mount_helper_missing,    // subject's mount helper program other is missing (package)
  checker_missing,         // pass > 0 and fsck.subject (other) is missing (package)
  pass_without_checker,    // pass > 0 on subject, which has no checker: fsck -A passes over it
  root_pass_not_one,       // "/" with a pass number other than 1 (number)
  none_type_without_bind,  // type "none" on a line that is neither a bind nor a move
  // Options
  options_not_parsed,  // libmount cannot read the options field subject
  swap_option_invalid, // subject is a discard policy or priority swapon refuses
  // The replay
  mounted_now,          // mounted now at subject; mount -a passes over what is mounted
  mounted_elsewhere,    // the device is mounted now at subject, another place: not tried
  replay_mounted,       // mounted with the line's options (read-only where possible) and unmounted again
  replay_failed,        // the mount failed; said: mount's own words
  replay_timed_out,     // the mount did not end within number milliseconds and was stopped
  replay_stopped,       // the check was stopped before this line was tried
  replay_not_possible,  // the child could not be started (said: why)
  // Order and duplicates
  order_before_parent,      // listed before line number, whose mount point other it lies under
  duplicate_mount_point,    // line number has the same mount point
  duplicate_device,         // line number names the same device
  network_without_netdev,   // subject is a network filesystem and the line has no _netdev
  network_mounted_later,    // subject is a network filesystem mounted once the network is up
  // Swap
  swap_not_swap,  // device holds other, not a swap area
  // Encrypted volumes (an fstab line on /dev/mapper/NAME)
  mapper_opened_by_crypttab,  // crypttab line number opens subject
  mapper_not_opened,          // crypttab line number names subject but would not open it
  mapper_not_in_crypttab,     // no crypttab line opens subject
  mapper_closed_now,          // subject is not open now: only the crypttab line was checked
  // crypttab lines
  crypt_too_many_fields,     // number fields; Void's boot takes at most 4
  crypt_too_few_fields,      // number fields; at least the name and the source
  crypt_source_form_unread,  // subject: Void's boot resolves only UUID= and PARTUUID= tags and paths
  crypt_source_not_luks,     // device holds other, not a LUKS volume
  crypt_option_unsupported,  // subject is an option Void's boot does not know: it skips the line
  crypt_needs_luks_or_swap,  // an options field without exactly one of luks and swap
  crypt_asks_passphrase,     // no key file: the boot asks for the passphrase at the console
  crypt_key_missing,         // the key file subject does not exist
  crypt_key_readable,        // the key file subject has mode bits for others (mode)
  crypt_key_not_root,        // the key file subject belongs to uid owner, not root
  crypt_key_ok,              // the key file subject is there and only root may read it
  crypt_name_used,           // fstab line number mounts /dev/mapper/subject
  crypt_name_unused,         // no fstab line names /dev/mapper/subject
};

struct BootFinding {
  BootFindingKind kind{};
  Severity severity = Severity::info;
  std::string subject;  // what it is about: the source as written, a path, a type, an option
  std::string device;   // the device node the source leads to
  std::string other;    // a second fact: the real path, the type on the device, a program
  std::string package;  // the XBPS package that holds a missing program
  std::string said;     // a tool's own words
  long number = 0;      // another line's number, a count, a time in milliseconds
  unsigned mode = 0;    // a key file's permission bits
  unsigned owner = 0;   // a key file's owner
};

// The changes a line offers.
enum class BootMend {
  add_nofail,     // ",nofail" after the options field ("defaults" becomes "defaults,nofail")
  create_folder,  // the mount point, made with mode 0755 (and the folders above it)
  remove_line,    // the line taken out of the file
};

struct BootLine {
  BootFile file = BootFile::fstab;
  int number = 0;    // in its file, from 1
  std::string text;  // the line as written, without its line feed
  // The fields as libmount (crypttab: Void's boot) reads them, escapes decoded. For crypttab:
  // source the encrypted device, target the name, type the key file, options the options.
  std::string source, target, type, options;
  int pass = 0;
  bool swap = false;
  std::string device;  // the node the source leads to now; empty when there is none
  BootVerdict verdict = BootVerdict::ok;
  std::vector<BootFinding> findings;
  std::vector<BootMend> mends;

  // Whether some finding is a warning or an error.
  bool has_problem() const;
  bool has(BootFindingKind kind) const;
  const BootFinding* find(BootFindingKind kind) const;
};

struct BootCheckResult {
  BootCheckPaths paths;
  bool fstab_read = false;    // false: /etc/fstab could not be read (lines is then empty)
  bool crypttab_read = false; // the file exists and was read
  std::vector<BootLine> lines;  // the fstab lines in file order, then the crypttab lines
  bool stopped = false;         // a stop was asked for before every line was tried
  StepLog log;                  // each replayed mount

  int count(BootVerdict verdict) const;
};

// How far the check has come: line `line` of its file is being tried, the `done`th of `total`.
struct BootCheckProgress {
  int done = 0, total = 0;
  BootFile file = BootFile::fstab;
  int line = 0;
};

// Reads /etc/fstab (and /etc/crypttab when it exists) and gives every entry line a verdict.
// Safe on a worker thread; a stop ends the replay at the line it is trying.
BootCheckResult check_boot_entries(const BootCheckPaths& paths = {}, const BootCheckOptions& options = {},
                                   std::stop_token stop = {},
                                   const std::function<void(const BootCheckProgress&)>& on_progress = {});

// How a mend ended.
struct MendResult {
  BootMend mend = BootMend::remove_line;
  bool ok = false;
  LineEdit edit = LineEdit::failed;  // the fstab change (add_nofail, remove_line)
  std::string line;                  // the line before
  std::optional<std::string> new_line;  // after add_nofail
  std::string folder;                // create_folder: the folder
  int error = 0;                     // create_folder: errno of the mkdir that failed
  StepLog log;
};

// The line with ",nofail" after its options field, every other byte kept; a line without an
// options field gets " defaults,nofail". nullopt for a line that has no mount point field.
std::optional<std::string> line_with_nofail(const std::string& line);

// Each changes the one line (the file at path holds it as line.text) and records the step; an
// fstab change also goes to the system log, naming the line's device.
MendResult add_nofail(const BootLine& line, const std::string& path = fstab_path);
MendResult create_folder(const BootLine& line);
MendResult remove_line(const BootLine& line, const std::string& path = fstab_path);
MendResult apply_mend(const BootLine& line, BootMend mend, const std::string& path = fstab_path);

// The pieces the check is made of, for the tests.

// A crypttab line split as Void's crypt.awk splits it (awk's blank-separated fields); none for
// a comment or a blank line.
std::vector<std::string> crypttab_fields(const std::string& line);
// The filesystem types the running kernel can mount: /proc/filesystems, and the modules under
// kernel/fs/ in modules.dep and modules.builtin (by module name and by their folder's name).
std::vector<std::string> kernel_filesystems(const BootCheckPaths& paths);

}  // namespace kelvari
