// The options a partition is mounted with, as facts the options form shows and changes: who owns
// its files, read-only, mounted at boot, nofail, Btrfs compression and subvolume, and whatever a
// user types beyond that. A FAT32, exFAT or NTFS drive has no owners of its own: its driver shows
// every file as belonging to the user and group the mount names (uid=, gid=) with the permissions
// the masks leave (fmask=, dmask=), so without them a drive mounted by root is root's and the
// desktop user cannot write to it. ext4 and Btrfs keep owners on disk; a new, empty one is given
// to the user by handing over its top folder once, after the mount.
//
// options_field makes the fourth field of an fstab line from the facts and parse_options reads one
// back; check_options refuses what must not reach /etc/fstab, with the reason. Everything here is
// plain facts: the texts are in mount_options_texts.
#pragma once

#include <sys/types.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/process.hpp"
#include "core/step_log.hpp"
#include "filesystems/kernel_support.hpp"

namespace kelvari {

// An account that can own a drive's files.
struct Account {
  uid_t uid = 0;
  gid_t gid = 0;     // its primary group
  std::string name;  // empty when the account database does not know the uid
  bool operator==(const Account&) const = default;
};

// The desktop user who started the program: pkexec names it in PKEXEC_UID, sudo in SUDO_UID (the
// first that is set and is a number, root excepted), with its name and primary group from the
// account database (an unknown uid has its own number as group and no name).
std::optional<Account> desktop_user();
// The same from the two variables' values (nullptr: not set).
std::optional<Account> desktop_user_from(const char* pkexec_uid, const char* sudo_uid);
// The accounts people log in with: a uid of 1000 or more and a login shell (not nologin or false),
// in the order of the account database (getpwent). Safe on any thread of this program.
std::vector<Account> login_accounts();
// The user to own a drive by default: the desktop user, or else the only login account there is.
std::optional<Account> default_owner(const std::optional<Account>& desktop, const std::vector<Account>& accounts);

// The filesystem a type names, in the words libblkid uses: "ntfs" for ntfs3, ntfs-3g and
// lowntfs-3g, "exfat" for exfat-fuse, "vfat" for msdos and fat; anything else stays as it is.
std::string filesystem_family(const std::string& type);
// The type whose options a line's options are: the line's own type field where it names one of
// the filesystems here (ntfs-3g, exfat-fuse, ...), else the filesystem the device holds (a line
// of type auto, say).
std::string options_type(const std::string& line_type, const std::string& fstype);
// Whether a type is mounted through a FUSE helper, whose daemon takes its options once at the
// start: a remount can change none of them.
bool is_fuse_type(const std::string& type);

// The fstab type field and mount's -t for a filesystem libblkid named: the kernel's ntfs3 where the
// kernel has it, else ntfs-3g (the ntfs-3g package, FUSE); the kernel's exfat, else the FUSE
// exfat-fuse when its helper is installed; every other type stays.
std::string fstab_type(const std::string& fstype, const std::set<std::string>& kernel, bool exfat_fuse_helper);
std::string fstab_type(const std::string& fstype);

// How a filesystem's files get their owner.
enum class OwnerWay {
  none,        // no owner can be given
  options,     // vfat, exFAT, NTFS: uid=, gid=, fmask=, dmask= for every file
  top_folder,  // ext4, Btrfs: the top folder is handed over after the mount, when it is empty
};
OwnerWay owner_way(const std::string& type);

// Files rw-r--r--, folders rwxr-xr-x: the owner writes, everyone else reads.
inline constexpr mode_t default_fmask = 0133;
inline constexpr mode_t default_dmask = 0022;

struct MountOptions {
  // The owner's: the options (OwnerWay::options) or its top folder (OwnerWay::top_folder).
  bool owned = false;
  Account owner;
  mode_t fmask = default_fmask, dmask = default_dmask;
  bool read_only = false;
  bool at_boot = true;  // without: noauto
  bool noatime = true;
  // Lets the boot go on when the drive is not there; kept for every drive but the system's own.
  bool nofail = true;
  bool compress = false;  // Btrfs: compress=zstd
  std::string subvolume;  // Btrfs: subvol=; empty for the filesystem's default subvolume
  // Further options as typed, separated by commas; blanks around each are not part of it.
  std::string expert;
  bool operator==(const MountOptions&) const = default;
};

// The options of a new entry: defaults,noatime,nofail as before, owned by owner where the
// filesystem takes an owner (and the owner is known), nofail left out for a system drive.
MountOptions default_options(const std::string& type, const std::optional<Account>& owner, bool system_drive);

// The fourth field of the fstab line, escaped as libmount reads fields (a blank in an option as
// \040, a tab as \011): "defaults", "noatime", "nofail", then ro, noauto, the owner's options,
// compress=zstd and subvol= as they apply to the type, then the further options in their order.
// The default options give "defaults,noatime,nofail".
std::string options_field(const MountOptions& options, const std::string& type);

// A line's fourth field read back into the facts, option by option in order as mount reads them
// (the last of ro and rw wins; defaults means rw and auto): known options become facts (uid= and
// gid= only as a pair of numbers, with fmask= and dmask= or umask= beside them), every other one
// goes to the further options in its order. owner.name stays empty: the field holds numbers.
MountOptions parse_options(const std::string& field, const std::string& type);

// The controls of the options form, for a further option that one of them sets.
enum class OptionControl { read_only, at_boot, owner, compress, subvolume };

enum class OptionFault {
  line_break,     // a line feed or carriage return would end the line
  nul,            // a NUL byte ends the text for every program that reads it
  control,        // another control character
  hash,           // other readers of fstab take # for the start of a comment
  backslash,      // would be read as the start of an escape
  quote,          // libmount reads quotes as grouping and drops an unclosed one with what follows
  comma_in_value, // a value (the subvolume) holds a comma, which would split it
  other_device,   // loop, offset=, sizelimit=, encryption=, helper=, verity.*, X-mount.idmap=
  mount_kind,     // bind, rbind, move, remount: the line would no longer mount this filesystem
  set_by_control, // a further option that a control of the form sets (control says which)
  libmount,       // libmount does not read the field back as it was written
};

struct OptionProblem {
  OptionFault fault = OptionFault::libmount;
  std::string option;  // the option (or the subvolume) as typed
  OptionControl control = OptionControl::read_only;  // set_by_control: which control
  bool operator==(const OptionProblem&) const = default;
};

// What stops the options from being written, or nullopt. A blank inside an option is no fault: it
// is written escaped.
std::optional<OptionProblem> check_options(const MountOptions& options, const std::string& type);

// The further options one by one: split at commas, blanks around each dropped, empty ones left out.
std::vector<std::string> expert_options(const std::string& expert);

// The line Apply appends for a new entry, as core/fstab's fstab_entry makes it, with this field:
// "UUID=<uuid>  <escaped target>  <type>  <field>  0  2\n".
std::string entry_line(const std::string& uuid, const std::string& target, const std::string& type,
                       const std::string& field);
// The line with its fourth field replaced by field and every other byte kept (a line of three
// fields gets it appended after two spaces); nullopt for a comment, a blank line or one with
// fewer than three fields.
std::optional<std::string> with_options_field(const std::string& line, const std::string& field);

// Whether libmount reads line (one fstab line, without its line feed) as exactly one entry whose
// options are field decoded, and splits those options without losing any.
bool libmount_reads_back(const std::string& line, const std::string& field);

// mount -t TYPE -o OPTIONS DEVICE TARGET with the field decoded (mount gets the bytes libmount
// reads from the line).
Argv mount_with_options_command(const std::string& device, const std::string& type, const std::string& field,
                                const std::string& target);

// What Apply runs and appends for one ticked row with these options, and whether it may.
struct NewEntry {
  std::string type;   // mount's -t and the line's type field (fstab_type)
  std::string field;  // the line's options field
  Argv mount;         // mount -t TYPE -o OPTIONS DEVICE TARGET
  std::string line;   // the line to append, with its line feed (entry_line)
  // Refused before anything runs: the options' check or libmount's reading of the line.
  std::optional<OptionProblem> problem;
  // ext4 and Btrfs: hand the top folder to options.owner after the mount (give_top_folder).
  bool give_top_folder = false;
};
// fstype as libblkid names it (the probe before the mount compares that one, not type).
NewEntry new_entry(const std::string& device, const std::string& uuid, const std::string& fstype,
                   const std::string& target, const MountOptions& options);

// What a remount can change of the options of a mounted filesystem, going from one field to
// another (both as in the file).
struct RemountPlan {
  // The options to give "mount -o remount,..." (empty: no remount is needed): every option of the
  // new field that a remount can change, and the opposite of each flag that the old field had and
  // the new one drops (rw for ro, relatime for noatime, ...), since a remount leaves unnamed flags.
  std::vector<std::string> options;
  // The changed options that a remount cannot change: they take effect at the next mount.
  std::vector<std::string> later;
};
RemountPlan plan_remount(const std::string& old_field, const std::string& new_field, const std::string& type);

// mount --options-mode=ignore -o remount,OPTIONS DIR: the old line's options (still in the file)
// are not mixed in, so the filesystem gets exactly these.
Argv remount_command(const std::string& dir, const std::vector<std::string>& options);

// The top folder of an ext4 or Btrfs filesystem mounted at dir handed over to the owner.
enum class TopFolder {
  given,      // it belongs to the owner now
  not_empty,  // left alone: it holds something besides lost+found
  failed,     // chown failed (the step's meaning says why)
};
// Hands dir to owner (its uid and primary group) when it holds nothing but lost+found; recorded
// in log as one step.
TopFolder give_top_folder(const std::string& dir, const Account& owner, StepLog& log);
// Whether dir holds nothing besides lost+found; false when it cannot be read.
bool top_folder_empty(const std::string& dir);

}  // namespace kelvari
