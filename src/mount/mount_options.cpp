// The options field of an fstab line made from the form's facts and read back, the checks before
// a field is written, and what a remount can change. Options are split and read by libmount
// (mnt_optstr_next_option, mnt_split_optstr), the reader mount itself uses, so what is checked
// here is what mount will see.
#include "mount/mount_options.hpp"

#include <libmount/libmount.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>

#include "core/lines.hpp"
#include "core/mounts.hpp"
#include "mount/mount_options_texts.hpp"

namespace kelvari {

namespace {

namespace fs = std::filesystem;

// Takes digits of the base and nothing else, so the sign or leading spaces that strtoul would
// accept are refused, as is an empty text. At most 12 digits are read, which a 64-bit unsigned
// long holds without overflow. In base 8, "022" gives 18 and "028" gives nothing.
std::optional<unsigned long> number(const std::string& text, int base = 10) {
  if (text.empty() || text.size() > 12) return std::nullopt;
  for (const char c : text)
    if (c < '0' || c > (base == 8 ? '7' : '9')) return std::nullopt;
  return std::strtoul(text.c_str(), nullptr, base);
}

// Gives nothing both when the uid has no entry and when the lookup fails, for instance because the
// entry does not fit the buffer; callers cannot tell the two apart.
std::optional<Account> account_of(uid_t uid) {
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return Account{found->pw_uid, found->pw_gid, found->pw_name ? found->pw_name : ""};
  return std::nullopt;
}

bool is_login_shell(const char* shell) {
  // An empty shell field means /bin/sh.
  if (!shell || !*shell) return true;
  // The last part of the path decides, so /sbin/nologin and /usr/sbin/nologin count alike.
  const std::string name = fs::path(shell).filename().string();
  return name != "nologin" && name != "false";
}

// One option of a field: its name and, after "=", its value as written.
struct Option {
  std::string name;
  std::optional<std::string> value;
  std::string text() const { return value ? name + "=" + *value : name; }
};

// The options of a decoded field as libmount splits them.
std::vector<Option> split_options(const std::string& decoded) {
  std::vector<Option> options;
  // libmount moves a pointer through the text and hands back pointers into it with lengths, not
  // terminated strings. The copy must therefore live until the loop ends, and name and value are
  // built from pointer and size.
  std::string copy = decoded;
  char* rest = copy.data();
  char *name = nullptr, *value = nullptr;
  std::size_t name_size = 0, value_size = 0;
  // A syntax error ends the loop just as the end of the text does, so the list may be shorter than
  // the field. libmount_reads_back notices this by joining the options again and comparing.
  while (mnt_optstr_next_option(&rest, &name, &name_size, &value, &value_size) == 0) {
    Option option{std::string(name, name_size), std::nullopt};
    if (value) option.value = std::string(value, value_size);
    options.push_back(std::move(option));
  }
  return options;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const auto& part : parts) text += (text.empty() ? "" : ",") + part;
  return text;
}

// Masked to the nine permission bits and padded to four digits: 022 becomes "0022" and the largest
// value "0777", so the buffer has room to spare.
std::string octal(mode_t mask) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mask & 0777));
  return text;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string trimmed(const std::string& text) {
  std::size_t start = 0, end = text.size();
  while (start < end && is_blank(text[start])) ++start;
  while (end > start && is_blank(text[end - 1])) --end;
  return text.substr(start, end - start);
}

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The options that make mount set up or reach another device or program than the line's source.
bool names_other_device(const std::string& name) {
  static const char* const names[] = {"loop", "offset", "sizelimit", "encryption", "helper", "x-mount.idmap"};
  const std::string low = lower(name);
  for (const char* n : names)
    if (low == n) return true;
  // The prefix takes in the whole group of verity options, whatever follows the dot.
  return low.rfind("verity.", 0) == 0;
}

// These turn the call into an operation on an existing directory or mount instead of mounting the
// line's device.
bool changes_mount_kind(const std::string& name) {
  return name == "bind" || name == "rbind" || name == "move" || name == "remount";
}

// Which control of the form sets the option, if one does for this type and these options.
std::optional<OptionControl> control_for(const Option& option, const MountOptions& options, const std::string& family) {
  // An option belongs to a control just while that control would write it. ro, rw, auto and noauto
  // belong to one at any time; uid= or compress=lzo may stand among the further options as long as
  // the owner or compress control is off. Without this, one field could carry two contradicting
  // values.
  const std::string& n = option.name;
  if (n == "ro" || n == "rw") return OptionControl::read_only;
  if (n == "auto" || n == "noauto") return OptionControl::at_boot;
  if (options.owned && owner_way(family) == OwnerWay::options &&
      (n == "uid" || n == "gid" || n == "umask" || n == "fmask" || n == "dmask"))
    return OptionControl::owner;
  if (family == "btrfs") {
    if (options.compress && (n == "compress" || n == "compress-force")) return OptionControl::compress;
    if (!options.subvolume.empty() && (n == "subvol" || n == "subvolid")) return OptionControl::subvolume;
  }
  return std::nullopt;
}

std::optional<OptionProblem> check_text(const std::string& text) {
  for (const char c : text) {
    if (c == '\n' || c == '\r') return OptionProblem{OptionFault::line_break, text};
    if (c == '\0') return OptionProblem{OptionFault::nul, text};
    if (c == '\t') continue;  // written escaped, as a space is
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 names, would
    // otherwise be negative and be refused as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return OptionProblem{OptionFault::control, text};
    if (c == '#') return OptionProblem{OptionFault::hash, text};
    if (c == '\\') return OptionProblem{OptionFault::backslash, text};
    if (c == '"' || c == '\'') return OptionProblem{OptionFault::quote, text};
  }
  return std::nullopt;
}

// Expects a single option. libmount sorts it into mount's own, VFS flags or filesystem options and
// leaves the other strings null, so the option is mount's own when the first string alone is set.
// A text libmount cannot split counts as not being one.
bool is_user_option(const std::string& text) {
  char *user = nullptr, *vfs = nullptr, *fs_part = nullptr;
  if (mnt_split_optstr(text.c_str(), &user, &vfs, &fs_part, 0, 0) != 0) return false;
  const bool is_user = user && !vfs && !fs_part;
  std::free(user);
  std::free(vfs);
  std::free(fs_part);
  return is_user;
}

bool is_vfs_option(const std::string& text) {
  char *user = nullptr, *vfs = nullptr, *fs_part = nullptr;
  if (mnt_split_optstr(text.c_str(), &user, &vfs, &fs_part, 0, 0) != 0) return false;
  const bool is_vfs = vfs != nullptr;
  std::free(user);
  std::free(vfs);
  std::free(fs_part);
  return is_vfs;
}

// The flags a remount keeps unless told otherwise, each with the option that turns it off.
struct FlagOff {
  const char* on;
  const char* off;
};
// noatime and strictatime both lead back to relatime, the kernel's default, so plan_remount checks
// for a repeat before it adds the second.
const FlagOff flags_off[] = {
    {"ro", "rw"},          {"noatime", "relatime"},  {"strictatime", "relatime"}, {"nodiratime", "diratime"},
    {"nodev", "dev"},      {"nosuid", "suid"},       {"noexec", "exec"},          {"sync", "async"},
    {"lazytime", "nolazytime"}, {"nosymfollow", "symfollow"}, {"dirsync", "nodirsync"},
};

// A filesystem option (not a VFS flag) that the type's driver takes only when it mounts.
bool fixed_until_unmount(const std::string& name, const std::string& family) {
  if (family == "vfat" || family == "exfat" || family == "ntfs") return true;
  if (family == "btrfs") return name == "subvol" || name == "subvolid";
  return false;
}

}  // namespace

// The first value that is a number other than 0 wins, pkexec's before sudo's; root is passed over
// because it is not the person at the desktop. A uid without a readable account still counts, with
// its own number as gid and an empty name: "1000" then gives uid 1000, gid 1000.
std::optional<Account> desktop_user_from(const char* pkexec_uid, const char* sudo_uid) {
  for (const char* value : {pkexec_uid, sudo_uid}) {
    if (!value) continue;
    const auto uid = number(value);
    if (!uid || *uid == 0) continue;
    if (auto known = account_of(static_cast<uid_t>(*uid))) return known;
    return Account{static_cast<uid_t>(*uid), static_cast<gid_t>(*uid), ""};
  }
  return std::nullopt;
}

std::optional<Account> desktop_user() { return desktop_user_from(std::getenv("PKEXEC_UID"), std::getenv("SUDO_UID")); }

std::vector<Account> login_accounts() {
  // getpwent keeps its place in the database in one hidden state for the whole process.
  static std::mutex reading;
  const std::lock_guard lock(reading);
  std::vector<Account> accounts;
  // Starts the scan at the first entry even if something in the process has already read part of
  // the database.
  setpwent();
  while (const struct passwd* entry = getpwent()) {
    // Ordinary accounts start at 1000 by common convention, and the uid -1 is the value chown and
    // similar calls take as "leave unchanged", so it cannot be an owner.
    if (entry->pw_uid < 1000 || entry->pw_uid == static_cast<uid_t>(-1) || !is_login_shell(entry->pw_shell)) continue;
    // Several names may share one uid; the first entry stands for it, since ownership knows the
    // number alone.
    const bool seen = std::any_of(accounts.begin(), accounts.end(), [&](const Account& a) { return a.uid == entry->pw_uid; });
    if (!seen) accounts.push_back({entry->pw_uid, entry->pw_gid, entry->pw_name ? entry->pw_name : ""});
  }
  endpwent();
  return accounts;
}

// With no desktop user, a sole login account is taken; with none or several there is no clear
// choice and the result is empty.
std::optional<Account> default_owner(const std::optional<Account>& desktop, const std::vector<Account>& accounts) {
  if (desktop) return desktop;
  if (accounts.size() == 1) return accounts.front();
  return std::nullopt;
}

// Joins the spellings of drivers and helpers into one name for comparisons. A type it does not
// know comes back unchanged, and so does a family name, which is why functions such as owner_way
// accept either a type or a family.
std::string filesystem_family(const std::string& type) {
  if (type == "ntfs3" || type == "ntfs-3g" || type == "lowntfs-3g" || type == "fuseblk.ntfs-3g") return "ntfs";
  if (type == "exfat-fuse" || type == "fuse.exfat" || type == "fuseblk.exfat") return "exfat";
  if (type == "msdos" || type == "fat") return "vfat";
  return type;
}

// The line's own type is kept in its spelling, not reduced to the family, because is_fuse_type
// needs to tell ntfs-3g from ntfs3. A type such as "auto" says nothing about options, so the
// detected fstype takes its place.
std::string options_type(const std::string& line_type, const std::string& fstype) {
  const std::string family = filesystem_family(line_type);
  const bool known = family == "vfat" || family == "exfat" || family == "ntfs" || family == "ext4" || family == "btrfs";
  return known ? line_type : fstype;
}

bool is_fuse_type(const std::string& type) {
  return type == "ntfs-3g" || type == "lowntfs-3g" || type == "exfat-fuse" || type.rfind("fuse", 0) == 0;
}

// The kernel's driver is preferred. For ntfs without ntfs3 the result is "ntfs-3g" whether or not
// that is installed; for exfat the FUSE helper is chosen when the kernel lacks the driver and the
// helper exists, otherwise the name stays "exfat".
std::string fstab_type(const std::string& fstype, const std::set<std::string>& kernel, bool exfat_fuse_helper) {
  const std::string family = filesystem_family(fstype);
  if (family == "ntfs") return kernel.count("ntfs3") ? "ntfs3" : "ntfs-3g";
  if (family == "exfat") return !kernel.count("exfat") && exfat_fuse_helper ? "exfat-fuse" : "exfat";
  return fstype;
}

std::string fstab_type(const std::string& fstype) {
  const std::string family = filesystem_family(fstype);
  // Other types do not depend on what the machine offers, so the kernel's list and the helper are
  // not looked up for them.
  if (family != "ntfs" && family != "exfat") return fstype;
  return fstab_type(fstype, kernel_filesystems(), have_mount_helper("exfat-fuse"));
}

// FAT, exFAT and NTFS take the owner from uid= and gid= at mount time, while ext4 and btrfs store
// owners on the disk, where a chown of the top folder does the job.
OwnerWay owner_way(const std::string& type) {
  const std::string family = filesystem_family(type);
  if (family == "vfat" || family == "exfat" || family == "ntfs") return OwnerWay::options;
  if (family == "ext4" || family == "btrfs") return OwnerWay::top_folder;
  return OwnerWay::none;
}

MountOptions default_options(const std::string& type, const std::optional<Account>& owner, bool system_drive) {
  MountOptions options;
  options.nofail = !system_drive;
  // An owner for a type that offers no way to set one is dropped here, so owned is not switched on
  // without effect.
  if (owner && owner_way(type) != OwnerWay::none) {
    options.owned = true;
    options.owner = *owner;
  }
  return options;
}

// Splits at each comma, trims spaces and tabs and drops empty pieces: " ro, ,sync," gives "ro" and
// "sync". Quotes do not protect a comma here; check_text refuses quotes in the pieces.
std::vector<std::string> expert_options(const std::string& expert) {
  std::vector<std::string> options;
  std::size_t start = 0;
  while (start <= expert.size()) {
    std::size_t end = expert.find(',', start);
    if (end == std::string::npos) end = expert.size();
    std::string option = trimmed(expert.substr(start, end - start));
    if (!option.empty()) options.push_back(std::move(option));
    start = end + 1;
  }
  return options;
}

// Joins the controls' options in a fixed order, then the further options, and escapes the result
// once at the end. A btrfs subvolume "my vol" thus becomes "subvol=my\040vol". Nothing is checked
// here; check_options does that and calls this function itself.
std::string options_field(const MountOptions& options, const std::string& type) {
  const std::string family = filesystem_family(type);
  std::vector<std::string> parts = {"defaults"};
  if (options.noatime) parts.push_back("noatime");
  if (options.nofail) parts.push_back("nofail");
  if (options.read_only) parts.push_back("ro");
  if (!options.at_boot) parts.push_back("noauto");
  // Even with owned set, types of the top_folder kind get no uid= or masks; new_entry sets
  // give_top_folder for them instead.
  if (options.owned && owner_way(family) == OwnerWay::options) {
    parts.push_back("uid=" + std::to_string(options.owner.uid));
    parts.push_back("gid=" + std::to_string(options.owner.gid));
    parts.push_back("fmask=" + octal(options.fmask));
    parts.push_back("dmask=" + octal(options.dmask));
  }
  if (family == "btrfs") {
    if (options.compress) parts.push_back("compress=zstd");
    if (!options.subvolume.empty()) parts.push_back("subvol=" + options.subvolume);
  }
  for (auto& option : expert_options(options.expert)) parts.push_back(std::move(option));
  return escape_fstab_field(joined(parts));
}

// The reverse of options_field: what a control can express becomes a fact, and the rest goes to
// the further options as written, so saving the form does not lose it. For btrfs, "compress=zstd"
// sets compress, while "compress=lzo" stays text.
MountOptions parse_options(const std::string& field, const std::string& type) {
  const std::string family = filesystem_family(type);
  MountOptions facts;
  // An option missing from the field means off, so these two must not keep whatever a fresh
  // MountOptions starts with.
  facts.noatime = false;
  facts.nofail = false;
  const std::vector<Option> options = split_options(unescape_fstab_field(field));

  // The owner is a fact only as a whole: uid= and gid= as numbers, with both masks or a umask
  // (octal numbers); the last of each counts, as for the driver. Anything less stays as written.
  std::optional<std::string> uid, gid, fmask, dmask, umask;
  const bool by_options = owner_way(family) == OwnerWay::options;
  if (by_options) {
    for (const auto& o : options) {
      if (o.name == "uid") uid = o.value.value_or("");
      else if (o.name == "gid") gid = o.value.value_or("");
      else if (o.name == "fmask") fmask = o.value.value_or("");
      else if (o.name == "dmask") dmask = o.value.value_or("");
      else if (o.name == "umask") umask = o.value.value_or("");
    }
  }
  const auto octal_or_none = [](const std::optional<std::string>& v) { return !v || number(*v, 8).has_value(); };
  // "uid=1000,gid=1000,umask=022" is a full owner; "uid=1000,umask=022" is not, and both of its
  // options stay text. An option without a value was stored as an empty string above, which number
  // refuses, so it spoils the fact as well.
  const bool owner_fact = by_options && uid && gid && number(*uid) && number(*gid) && octal_or_none(fmask) &&
                          octal_or_none(dmask) && octal_or_none(umask) && ((fmask && dmask) || umask);
  if (owner_fact) {
    facts.owned = true;
    facts.owner.uid = static_cast<uid_t>(*number(*uid));
    facts.owner.gid = static_cast<gid_t>(*number(*gid));
    // umask fills in the mask that is not given: "umask=022,fmask=133" gives fmask 0133 and dmask
    // 0022. Saved again, the field names fmask and dmask and no umask.
    const mode_t common = umask ? static_cast<mode_t>(*number(*umask, 8)) : 0;
    facts.fmask = fmask ? static_cast<mode_t>(*number(*fmask, 8)) : common;
    facts.dmask = dmask ? static_cast<mode_t>(*number(*dmask, 8)) : common;
  }

  std::vector<std::string> expert;
  // Options are taken in order and a later one overrides an earlier one: "ro,rw" ends writable,
  // and "noauto,defaults" is mounted at boot again.
  for (const auto& o : options) {
    const std::string& n = o.name;
    if (!o.value && (n == "defaults")) {
      facts.read_only = false;
      facts.at_boot = true;
    } else if (!o.value && n == "ro") {
      facts.read_only = true;
    } else if (!o.value && n == "rw") {
      facts.read_only = false;
    } else if (!o.value && n == "noatime") {
      facts.noatime = true;
    } else if (!o.value && n == "nofail") {
      facts.nofail = true;
    } else if (!o.value && n == "noauto") {
      facts.at_boot = false;
    } else if (!o.value && n == "auto") {
      facts.at_boot = true;
    } else if (owner_fact && (n == "uid" || n == "gid" || n == "fmask" || n == "dmask" || n == "umask")) {
      // taken above
    } else if (family == "btrfs" && n == "compress" && o.value == "zstd") {
      facts.compress = true;
    } else if (family == "btrfs" && n == "subvol" && o.value && !o.value->empty()) {
      facts.subvolume = *o.value;
    } else {
      expert.push_back(o.text());
    }
  }
  facts.expert = joined(expert);
  return facts;
}

// Reports the first problem found, or nothing. The single values are tested before the finished
// field, so the user hears about the option at fault and not merely that libmount reads the line
// differently.
std::optional<OptionProblem> check_options(const MountOptions& options, const std::string& type) {
  const std::string family = filesystem_family(type);
  if (family == "btrfs" && !options.subvolume.empty()) {
    if (auto problem = check_text(options.subvolume)) return problem;
    // Commas separate options, so "subvol=a,b" would be read as subvol=a and a second option b.
    if (options.subvolume.find(',') != std::string::npos)
      return OptionProblem{OptionFault::comma_in_value, options.subvolume};
  }
  for (const std::string& text : expert_options(options.expert)) {
    if (auto problem = check_text(text)) return problem;
    const Option option{text.substr(0, text.find('=')), std::nullopt};
    if (names_other_device(option.name)) return OptionProblem{OptionFault::other_device, text};
    if (changes_mount_kind(option.name)) return OptionProblem{OptionFault::mount_kind, text};
    if (const auto control = control_for(option, options, family))
      return OptionProblem{OptionFault::set_by_control, text, *control};
  }
  // A NUL inside the further options would have been caught above; what is left must survive
  // libmount's reading of the line it goes into.
  const std::string field = options_field(options, type);
  // The UUID and directory are placeholders, as the field alone is tested here; new_entry repeats
  // the test with the real ones.
  if (!libmount_reads_back(entry_line("0000-0000", "/mnt/check", type, field), field))
    return OptionProblem{OptionFault::libmount, unescape_fstab_field(field)};
  return std::nullopt;
}

// target is escaped here, but field must arrive escaped, as options_field returns it; a second
// pass would turn "\040" into "\134040".
std::string entry_line(const std::string& uuid, const std::string& target, const std::string& type,
                       const std::string& field) {
  return "UUID=" + uuid + "  " + escape_fstab_field(target) + "  " + type + "  " + field + "  0  2\n";
}


// Replaces the fourth field and leaves the other text and spacing as they are. A line with three
// fields gets the options after its type, and one with fewer has no place for them and gives
// nothing. field is inserted as it is, so it must already be escaped.
std::optional<std::string> with_options_field(const std::string& line, const std::string& field) {
  const auto spans = fstab_field_spans(line);
  if (spans.size() < 3) return std::nullopt;
  if (spans.size() == 3) return line.substr(0, spans[2].end) + "  " + field + line.substr(spans[2].end);
  return line.substr(0, spans[3].start) + field + line.substr(spans[3].end);
}

bool libmount_reads_back(const std::string& line, const std::string& field) {
  if (line.find('\0') != std::string::npos) return false;
  std::string text = line;
  if (text.empty() || text.back() != '\n') text += '\n';
  // More than one line feed would mean that a value broke the entry in two, and the second half
  // could pass as an entry of its own.
  if (std::count(text.begin(), text.end(), '\n') != 1) return false;
  FILE* stream = fmemopen(text.data(), text.size(), "r");
  if (!stream) throw std::bad_alloc();
  // The table owns the entry read from it below, so it has to outlive the use of entry and of its
  // options string. The unique_ptr releases it on the early returns.
  const std::unique_ptr<libmnt_table, decltype(&mnt_unref_table)> table(mnt_new_table(), &mnt_unref_table);
  if (!table) {
    std::fclose(stream);
    throw std::bad_alloc();
  }
  const int parsed = mnt_table_parse_stream(table.get(), stream, "fstab");
  std::fclose(stream);
  if (parsed != 0 || mnt_table_get_nents(table.get()) != 1) return false;
  libmnt_fs* entry = nullptr;
  if (mnt_table_first_fs(table.get(), &entry) != 0 || !entry) return false;
  const char* read = mnt_fs_get_options(entry);
  // libmount returns options with their escapes decoded, so the field is decoded before the two
  // are compared.
  const std::string decoded = unescape_fstab_field(field);
  if ((read ? std::string(read) : std::string()) != decoded) return false;
  // Nothing of the options may fall away when they are split (an unclosed quote takes the rest).
  std::vector<std::string> texts;
  for (const auto& option : split_options(decoded)) texts.push_back(option.text());
  return joined(texts) == decoded;
}

// The options are decoded because they go to mount as an argument, not through fstab: a "\040"
// would reach it as four characters instead of a space.
Argv mount_with_options_command(const std::string& device, const std::string& type, const std::string& field,
                                const std::string& target) {
  return {"mount", "-t", type, "-o", unescape_fstab_field(field), device, target};
}

// Type and field are worked out once and shared by the command and the line, so a trial mount uses
// the same options as the next boot. Both are filled in even when problem is set, so callers must
// look at problem before using them.
NewEntry new_entry(const std::string& device, const std::string& uuid, const std::string& fstype,
                   const std::string& target, const MountOptions& options) {
  NewEntry entry;
  entry.type = fstab_type(fstype);
  entry.field = options_field(options, entry.type);
  entry.mount = mount_with_options_command(device, entry.type, entry.field, target);
  entry.line = entry_line(uuid, target, entry.type, entry.field);
  entry.problem = check_options(options, entry.type);
  if (!entry.problem && !libmount_reads_back(entry.line.substr(0, entry.line.size() - 1), entry.field))
    entry.problem = OptionProblem{OptionFault::libmount, unescape_fstab_field(entry.field)};
  // An owner with uid 0 asks for no handover of the folder.
  entry.give_top_folder = options.owned && options.owner.uid != 0 && owner_way(fstype) == OwnerWay::top_folder;
  return entry;
}

// Sorts the differences between two fields into those a remount can apply and those listed in
// later, which wait until the next mount. Without a difference for a remount, options stays empty.
RemountPlan plan_remount(const std::string& old_field, const std::string& new_field, const std::string& type) {
  const std::string family = filesystem_family(type);
  const bool fuse = is_fuse_type(type);
  std::vector<std::string> before, after;
  for (const auto& o : split_options(unescape_fstab_field(old_field))) before.push_back(o.text());
  for (const auto& o : split_options(unescape_fstab_field(new_field))) after.push_back(o.text());
  const auto has = [](const std::vector<std::string>& list, const std::string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
  };
  const auto name_of = [](const std::string& text) { return text.substr(0, text.find('=')); };
  const auto is_flag = [&](const std::string& text) { return text == "defaults" || is_vfs_option(text); };

  RemountPlan plan;
  bool remount = false;
  std::vector<std::string> changed;
  // Options are compared as whole texts in both directions, so "uid=1000" replaced by "uid=1001"
  // yields both. They share a name, which is listed once in later.
  for (const auto& o : after)
    if (!has(before, o)) changed.push_back(o);
  for (const auto& o : before)
    if (!has(after, o)) changed.push_back(o);
  for (const auto& o : changed) {
    if (is_user_option(o)) continue;  // nofail, noauto, x-...: mount's own, the kernel never sees them
    const std::string name = name_of(o);
    // A FUSE type has all its changes put off, flags included, so the steps below are not reached
    // for it.
    if (fuse || (!is_flag(o) && fixed_until_unmount(name, family))) {
      if (!has(plan.later, name)) plan.later.push_back(name);
    } else {
      remount = true;
    }
  }
  if (!remount) return plan;
  // The remount gets the whole new field, not just the changes, minus what the driver fixes at
  // mount time.
  for (const auto& o : after)
    if (is_flag(o) || is_user_option(o) || !fixed_until_unmount(name_of(o), family)) plan.options.push_back(o);
  const auto names_any = [&](std::initializer_list<const char*> names) {
    for (const char* n : names)
      if (has(after, n)) return true;
    return false;
  };
  // Leaving a flag out does not clear it. Going from "defaults,noatime,nofail" to
  // "defaults,nofail", the removed noatime calls for a remount, and this loop adds relatime,
  // giving "defaults,nofail,relatime".
  for (const auto& flag : flags_off) {
    if (!has(before, flag.on) || has(after, flag.on) || has(after, flag.off)) continue;
    const std::string on = flag.on;
    // Any atime option of the new field already says how atime goes.
    if ((on == "noatime" || on == "strictatime") && names_any({"noatime", "relatime", "strictatime", "atime"})) continue;
    if (!has(plan.options, flag.off)) plan.options.push_back(flag.off);
  }
  if (family == "btrfs") {
    const auto compresses = [&](const std::vector<std::string>& list) {
      return std::any_of(list.begin(), list.end(), [&](const std::string& o) {
        const std::string n = name_of(o);
        return n == "compress" || n == "compress-force";
      });
    };
    // btrfs keeps compressing after a remount that does not mention it, so it is told to stop.
    if (compresses(before) && !compresses(after)) plan.options.push_back("compress=no");
  }
  return plan;
}

// mount is given the directory alone and would otherwise mix in options from fstab; the ignore
// mode leaves the listed ones as the full set.
Argv remount_command(const std::string& dir, const std::vector<std::string>& options) {
  return {"mount", "--options-mode=ignore", "-o", "remount," + joined(options), dir};
}

// lost+found does not count, as ext4 gets it when it is created. A folder that cannot be read to
// the end is reported as not empty, so give_top_folder leaves it alone.
bool top_folder_empty(const std::string& dir) {
  std::error_code failed;
  for (fs::directory_iterator it(dir, failed), end; !failed && it != end; it.increment(failed))
    if (it->path().filename() != "lost+found") return false;
  return !failed;
}

// Changes the owner of the folder itself, not of anything inside it. Files already there mean the
// drive has been in use, so its owner stays and the step is still logged as a success. Each way
// out finishes the step begun here.
TopFolder give_top_folder(const std::string& dir, const Account& owner, StepLog& log) {
  log.begin(top_folder_step_title(dir, owner));
  if (!top_folder_empty(dir)) {
    log.finish(true, top_folder_meaning(TopFolder::not_empty, 0));
    return TopFolder::not_empty;
  }
  if (::chown(dir.c_str(), owner.uid, owner.gid) != 0) {
    // Saved at once, because building the text or writing the log may change errno.
    const int error = errno;
    log.finish(false, top_folder_meaning(TopFolder::failed, error));
    return TopFolder::failed;
  }
  log.finish(true, top_folder_meaning(TopFolder::given, 0));
  return TopFolder::given;
}

}  // namespace kelvari
