/*
 * Predicts, line by line, how fstab and crypttab will fare at the next boot, and carries out small
 * repairs. The crypttab lines are judged first, because fstab lines on mapper devices depend on
 * them. The fstab lines are parsed by libmount, checked against the devices, folders and programs
 * present, and compared with each other; those the boot would mount are then tried read-only in a
 * private namespace. The stages add findings and flags to one record per line, which at the end
 * become a verdict and the repairs to offer.
 */
#include "boot/boot_check.hpp"

#include <blkid/blkid.h>
#include <fcntl.h>
#include <glibmm/miscutils.h>
#include <libmount/libmount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "core/file_io.hpp"
#include "core/mounts.hpp"
#include "filesystems/kernel_support.hpp"
#include "core/process.hpp"
#include "core/texts.hpp"
#include "filesystems/filesystems.hpp"
#include "inventory/destructive_log.hpp"
#include "inventory/fresh_probe.hpp"

namespace kelvari {

namespace {

namespace fs = std::filesystem;
using Kind = BootFindingKind;

// Deleters for the C handles, so that early returns and exceptions release them. The table owns
// its entries, so an fs pointer taken from one must not outlive it.
struct TableFree {
  void operator()(libmnt_table* table) const { mnt_unref_table(table); }
};
struct ContextFree {
  void operator()(libmnt_context* context) const { mnt_free_context(context); }
};
struct CacheFree {
  void operator()(blkid_struct_cache* cache) const { blkid_put_cache(cache); }
};
using Table = std::unique_ptr<libmnt_table, TableFree>;

// The C getters give null for an absent field; here that becomes an empty string, which the checks
// test for.
std::string text_of(const char* text) { return text ? text : ""; }

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The lines of a file as read, each without its line feed; nullopt when it cannot be read.
std::optional<std::vector<std::string>> read_lines(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string content;
  const bool read = read_all(fd, content);
  ::close(fd);
  if (!read) return std::nullopt;
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A last line without a line feed is kept, and a final line feed adds no empty line: "a\nb" and
  // "a\nb\n" both give two lines. Blank and comment lines stay in, because the callers take index
  // plus one as the line number.
  while (start < content.size()) {
    const std::size_t end = content.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(content.substr(start));
      break;
    }
    lines.push_back(content.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A comment or a blank line, for libmount and for crypt.awk alike.
bool is_comment_or_blank(const std::string& line) {
  const auto first = std::find_if_not(line.begin(), line.end(), is_blank);
  return first == line.end() || *first == '#';
}

// One fstab line through libmount's own parser (the one mount -a reads the file with); an empty
// table when it cannot parse the line.
Table parse_fstab_line(const std::string& line, const std::string& path) {
  // One table for each line keeps a malformed line from affecting its neighbours.
  Table table(mnt_new_table());
  if (!table) throw std::bad_alloc();
  // Without a callback libmount would print its own warning; the finding says it instead.
  mnt_table_set_parser_errcb(table.get(), [](libmnt_table*, const char*, int) { return 1; });
  // fmemopen takes a writable buffer, hence the copy, which must live until the stream is closed.
  // Should the stream not open, the table stays empty and the line counts as not understood.
  std::string copy = line + "\n";
  if (FILE* stream = ::fmemopen(copy.data(), copy.size(), "r")) {
    mnt_table_parse_stream(table.get(), stream, path.c_str());
    ::fclose(stream);
  }
  return table;
}

// The entry is borrowed from the table, not owned. Null means an empty table, which is how a line
// that could not be parsed shows itself.
libmnt_fs* first_fs(libmnt_table* table) {
  libmnt_fs* entry = nullptr;
  if (mnt_table_first_fs(table, &entry) != 0) return nullptr;
  return entry;
}

// Only the presence of the name counts, so x-mount.mkdir=0700 is found under x-mount.mkdir as
// well.
bool has_option(libmnt_fs* entry, const char* name) { return mnt_fs_get_option(entry, name, nullptr, nullptr) == 0; }

// Where a program may be: PATH, and the folders libmount and fsck look in for their helpers.
bool have_program(const std::string& name) {
  if (!Glib::find_program_in_path(name).empty()) return true;
  for (const char* dir : {"/sbin/", "/usr/sbin/", "/sbin/fs.d/", "/sbin/fs/"})
    if (::access((std::string(dir) + name).c_str(), X_OK) == 0) return true;
  return false;
}

// The network filesystems Void's boot leaves to the netmount service: 03-filesystems.sh runs
// fsck -A and mount -a with "-t noafs,nosshfs,nonfs,..." and "-O no_netdev".
const std::set<std::string> boot_skips_network = {"afs",  "sshfs", "nfs",  "nfs4", "smbfs",     "cifs",
                                                   "coda", "ncp",   "ncpfs", "ocfs2", "gfs", "gfs2",
                                                   "glusterfs", "pvfs2", "lustre", "ceph"};
// Network filesystems libmount may not name as such.
const std::set<std::string> more_network = {"smb3", "fuse.sshfs", "fuse.glusterfs", "9p", "davfs", "fuse.rclone"};

// Any one of three signs is enough: libmount's own judgement, the types the boot leaves out, or
// the extra set. Being a network type is not the same as being skipped at boot; only the first set
// decides that.
bool is_network(libmnt_fs* entry, const std::string& type) {
  return mnt_fs_is_netfs(entry) || boot_skips_network.count(type) || more_network.count(type);
}

// fsck -A passes silently over these types whatever their pass number (util-linux fsck's
// ignored types).
const std::set<std::string> fsck_ignores = {"ignore", "iso9660", "nfs", "proc", "sw", "swap", "tmpfs", "devpts"};

// A type that a helper program mounts, and the package that holds it.
struct Helper {
  std::string program, package;
};

// The package for NTFS comes from the program's own filesystem table, with a fixed fallback. For
// nullopt, check_type goes on to ask the kernel.
std::optional<Helper> mount_helper(const std::string& type) {
  const Filesystem* ntfs = find_filesystem("ntfs");
  const std::string ntfs_package = ntfs ? std::string(ntfs->package) : "ntfs-3g";
  if (type == "ntfs-3g" || type == "lowntfs-3g") return Helper{"mount." + type, ntfs_package};
  if (type == "nfs" || type == "nfs4") return Helper{"mount." + type, "nfs-utils"};
  if (type == "cifs" || type == "smb3") return Helper{"mount." + type, "cifs-utils"};
  if (type.rfind("fuse.", 0) == 0 || type == "fuse") return Helper{"mount.fuse3", "fuse3"};
  return std::nullopt;
}

// The checker fsck -A runs for a type, with its package, for the types that have one.
std::optional<Helper> checker(const std::string& type) {
  // Maps a type to the table row that knows its package: ext3 finds the ext4 row, and the answer
  // is fsck.ext3 with that row's package.
  static const std::map<std::string, std::string> row_of = {
      {"ext2", "ext4"}, {"ext3", "ext4"}, {"ext4", "ext4"},   {"vfat", "vfat"},
      {"msdos", "vfat"}, {"exfat", "exfat"}, {"btrfs", "btrfs"}};
  if (const auto it = row_of.find(type); it != row_of.end())
    if (const Filesystem* row = find_filesystem(it->second)) return Helper{"fsck." + type, std::string(row->package)};
  if (type == "xfs") return Helper{"fsck.xfs", "xfsprogs"};
  if (type == "f2fs") return Helper{"fsck.f2fs", "f2fs-tools"};
  return std::nullopt;
}

// A line type that names the type on the device by another name the driver answers to.
bool same_driver(const std::string& line_type, const std::string& on_disk) {
  // The key is the type written in the line, the set is what may be on the device, and the
  // relation goes one way: a line saying ext4 accepts an ext3 device, but one saying ext3 does not
  // accept ext4.
  static const std::map<std::string, std::set<std::string>> also = {
      {"ext4", {"ext2", "ext3"}}, {"ntfs-3g", {"ntfs"}}, {"lowntfs-3g", {"ntfs"}}, {"ntfs3", {"ntfs"}},
      {"msdos", {"vfat"}},        {"fat", {"vfat"}},     {"exfat-fuse", {"exfat"}}};
  const auto it = also.find(line_type);
  return it != also.end() && it->second.count(on_disk);
}

// A path with its symbolic links followed where the path exists, and without trailing slashes.
std::string comparable_path(const std::string& path) {
  std::error_code failed;
  // weakly_canonical resolves the part that exists and keeps the rest, so a mount point not yet
  // made can still be compared. On an error the path is used as written. The loop below leaves a
  // lone "/" as it is.
  fs::path real = fs::weakly_canonical(path, failed);
  std::string text = failed ? path : real.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// Strictly below: a path does not lie under itself. The character after the prefix keeps
// neighbours apart: /srv/data lies under /srv because character 4 is a slash, while /srv2 does
// not. Only text is compared, so both paths should come from comparable_path.
bool lies_under(const std::string& path, const std::string& above) {
  if (above == "/") return path != "/";
  return path.size() > above.size() && path.compare(0, above.size(), above) == 0 && path[above.size()] == '/';
}

std::string resolve_tag(blkid_cache cache, const std::string& name, const std::string& value) {
  char* found = blkid_evaluate_tag(name.c_str(), value.c_str(), &cache);
  if (!found) return {};
  std::string node = found;
  std::free(found);
  return node;
}

// The device-mapper name a source names (/dev/mapper/NAME), or empty.
std::string mapper_name(const std::string& source) {
  const std::string prefix = "/dev/mapper/";
  // Only the spelling is looked at: /dev/mapper/home gives home, while /dev/dm-0 gives an empty
  // name even if it is the same volume.
  return source.rfind(prefix, 0) == 0 && source.size() > prefix.size() ? source.substr(prefix.size()) : "";
}

// Whether the device-mapper device at node is a dm-crypt volume (its uuid starts with CRYPT-).
bool is_crypt_volume(const std::string& node) {
  std::error_code failed;
  // sysfs lists the kernel's node, not the mapper name, so the link is followed first:
  // /dev/mapper/home leading to /dev/dm-0 is looked up in /sys/block/dm-0/dm/uuid. Without such a
  // file uuid stays empty and the answer is false.
  const fs::path real = fs::canonical(node, failed);
  if (failed) return false;
  std::string uuid;
  for_each_line("/sys/block/" + real.filename().string() + "/dm/uuid", [&](const std::string& line) {
    uuid = line;
    return false;
  });
  return uuid.rfind("CRYPT-", 0) == 0;
}

BootFinding finding(Kind kind, Severity severity, std::string subject = {}) {
  BootFinding found;
  found.kind = kind;
  found.severity = severity;
  found.subject = std::move(subject);
  return found;
}

// What the check knows of an fstab line while it works on it.
struct Entry {
  // The flags are filled in stages. Parsing sets those from the options, boot_mounts and
  // mounted_now; check_source sets source_missing, source_checked and on_disk; the later checks
  // read them. Only this member ends up in the result.
  BootLine line;
  Table table;  // holds fs
  libmnt_fs* fs = nullptr;
  bool nofail = false, noauto = false, netdev = false, network = false, root = false, bind = false;
  bool pseudo = false;
  bool source_missing = false;  // at boot (a mapper that crypttab opens counts as there)
  bool source_checked = false;  // the device is here now and was read
  std::string on_disk;          // the type on the device
  std::string target;           // comparable
  bool boot_mounts = false;     // mount -a would mount it
  bool blocked = false;         // a finding already says the mount would fail
  bool untried = false;         // the replay could not show what the boot does (a folder mount makes)
  bool mounted_now = false;     // mounted now where the line says (mount -a passes over it)
  bool elsewhere = false;       // the device is mounted now at another place
  bool replay_ok = false;
};

// The severity of a problem that makes the mount fail: it stops the boot when the boot mounts
// the line; with the device missing and nofail, it would once the device is there.
Severity mount_failure(const Entry& entry) {
  // Reads source_missing, so check_source must have run for the entry before a check asks for this
  // severity.
  if (!entry.boot_mounts || entry.source_missing) return Severity::warning;
  return Severity::error;
}

void add(Entry& entry, BootFinding found) { entry.line.findings.push_back(std::move(found)); }

// Finds the device behind the source and reads the type on it. The later checks build on three
// outcomes: source_missing, blocked for a form of source that cannot be used, and source_checked
// once the device was found here. A return with none of them set leaves the type unknown.
void check_source(Entry& entry, blkid_cache cache, const std::map<std::string, const BootLine*>& crypt_names) {
  BootLine& line = entry.line;
  const std::string source = text_of(mnt_fs_get_source(entry.fs));
  line.source = source;
  // A pseudo or network source names no local device to look for. Bind lines go on, since their
  // source is a local path that can be tested.
  if ((entry.pseudo || entry.network) && !entry.bind) {
    add(entry, finding(Kind::source_not_checked, Severity::info, source));
    return;
  }
  // A missing source is forgiven by nofail alone (libmount's MNT_ERR_NOSOURCE; swapon -a the same).
  const Severity missing = entry.noauto || entry.nofail ? Severity::warning : Severity::error;
  const char* tag_name = nullptr;
  const char* tag_value = nullptr;
  // Zero means that the source is a tag such as UUID=, which blkid has to turn into a node;
  // otherwise it is taken as a path.
  if (mnt_fs_get_tag(entry.fs, &tag_name, &tag_value) == 0) {
    line.device = resolve_tag(cache, tag_name, tag_value);
    if (line.device.empty()) {
      entry.source_missing = true;
      add(entry, finding(Kind::source_missing, missing, source));
      return;
    }
  } else {
    const std::string path = text_of(mnt_fs_get_srcpath(entry.fs));
    struct stat st {};
    const bool exists = !path.empty() && ::stat(path.c_str(), &st) == 0;
    char* tag = nullptr;
    char* value = nullptr;
    // Text of the form NAME=value that libmount did not take as a tag above, and that is no
    // existing path, cannot name a device. The parser allocates both strings, so they are freed
    // here; free accepts null if it set none.
    const bool looks_like_tag = blkid_parse_tag_string(path.c_str(), &tag, &value) == 0;
    std::free(tag);
    std::free(value);
    if (!exists && looks_like_tag) {
      entry.blocked = true;
      add(entry, finding(Kind::source_unsupported_tag, Severity::error, source));
      return;
    }
    const std::string name = mapper_name(path);
    if (!name.empty()) {
      const auto crypt = crypt_names.find(name);
      if (crypt != crypt_names.end()) {
        // crypttab names this volume, but its line would not open it. The device therefore counts
        // as missing at boot even if it is open at this moment; the finding carries the crypttab
        // line's number.
        if (crypt->second->verdict != BootVerdict::ok) {
          entry.source_missing = true;
          BootFinding found = finding(Kind::mapper_not_opened, missing, name);
          found.number = crypt->second->number;
          add(entry, found);
          return;
        }
        BootFinding found = finding(Kind::mapper_opened_by_crypttab, Severity::info, name);
        found.number = crypt->second->number;
        add(entry, found);
        // There at boot, though absent now: neither source_missing nor source_checked is set, so
        // the type stays unread and check_boot_entries leaves the line out of the trial mounts.
        if (!exists) {
          add(entry, finding(Kind::mapper_closed_now, Severity::info, name));
          return;
        }
      } else if (!exists || is_crypt_volume(path)) {
        // A name that is there now and no dm-crypt volume is LVM's or another's: their own
        // tools make it at boot (vgchange -a ay runs before mount -a).
        add(entry, finding(Kind::mapper_not_in_crypttab, exists ? Severity::warning : missing, name));
      }
    }
    // This return must come before st is read below, since st is filled in only when stat
    // succeeded.
    if (!exists) {
      entry.source_missing = true;
      add(entry, finding(Kind::source_missing, missing, source));
      return;
    }
    // A file or folder as the source fits a bind line and earns any other a warning. Its content
    // is not probed, so source_checked stays false and a line that is neither bind nor pseudo is
    // not tried.
    if (!S_ISBLK(st.st_mode)) {
      if (!entry.bind) add(entry, finding(Kind::source_not_block_device, Severity::warning, source));
      else add(entry, finding(Kind::source_found, Severity::info, source));
      return;
    }
    std::error_code failed;
    // The resolved node is stored, so that one device written in two ways compares equal in the
    // duplicate check.
    const fs::path real = fs::canonical(path, failed);
    line.device = failed ? path : real.string();
  }
  BootFinding found = finding(Kind::source_found, Severity::info, source);
  found.device = line.device;
  add(entry, found);
  entry.source_checked = true;
  if (const auto tags = probe_fresh(line.device)) entry.on_disk = tags->type;
}

// The list holds all lines, this one included. Their boot_mounts and mounted_now must already be
// set, which is why the whole file is parsed before any mount point is checked.
void check_mount_point(Entry& entry, const std::vector<Entry>& before_and_after) {
  BootLine& line = entry.line;
  if (entry.line.swap) return;
  const std::string& target = line.target;
  if (target.empty() || target[0] != '/') {
    entry.blocked = true;
    add(entry, finding(Kind::mount_point_missing, mount_failure(entry), target));
    return;
  }
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) {
    // Under the mount point of a line the boot mounts first and that is not mounted now, the
    // folder belongs on that filesystem: the replay looks there.
    for (const Entry& other : before_and_after) {
      if (&other == &entry || other.line.number >= line.number) continue;
      if (other.boot_mounts && !other.mounted_now && lies_under(entry.target, other.target)) return;
    }
    if (has_option(entry.fs, "x-mount.mkdir") || has_option(entry.fs, "X-mount.mkdir")) {
      // replay_options drops x-mount.* options, so a trial would fail for want of the folder where
      // the real mount makes it. untried keeps the line out of the trials.
      entry.untried = true;
      add(entry, finding(Kind::mount_point_made_by_mount, Severity::info, target));
      return;
    }
    entry.blocked = true;
    add(entry, finding(Kind::mount_point_missing, mount_failure(entry), target));
    return;
  }
  // A bind line may have a file as its mount point; the others need a folder.
  if (!S_ISDIR(st.st_mode) && !entry.bind) {
    entry.blocked = true;
    add(entry, finding(Kind::mount_point_not_directory, mount_failure(entry), target));
    return;
  }
  std::error_code failed;
  const fs::path real = fs::canonical(target, failed);
  // A link in the path does not block the line. The finding carries the resolved path next to the
  // written one.
  if (!failed && real.string() != target) {
    BootFinding found = finding(Kind::mount_point_not_canonical, Severity::warning, target);
    found.other = real.string();
    add(entry, found);
  } else {
    add(entry, finding(Kind::mount_point_found, Severity::info, target));
  }
}

// Works in two steps: the type written in the line is compared with the one on the device, then it
// is asked whether anything here can mount that type. The second step uses the type on the device
// when the line says auto.
void check_type(Entry& entry, const std::set<std::string>& kernel) {
  BootLine& line = entry.line;
  const std::string& type = line.type;
  if (line.swap) {
    // For swap, only a device recognised as something else is reported; an unknown type gives no
    // finding.
    if (entry.source_checked && !entry.on_disk.empty() && entry.on_disk != "swap") {
      BootFinding found = finding(Kind::swap_not_swap, entry.noauto ? Severity::warning : Severity::error, line.source);
      found.device = line.device;
      found.other = entry.on_disk;
      add(entry, found);
    }
    return;
  }
  if (type == "none") {
    if (!entry.bind && !has_option(entry.fs, "move") && !has_option(entry.fs, "rbind"))
      add(entry, finding(Kind::none_type_without_bind, Severity::warning, type));
    return;
  }
  const bool automatic = type.empty() || type == "auto";
  // Compared only when the device was found here. For a missing device or a mapper that is closed
  // now, on_disk is empty too, and would otherwise be taken for a device without a filesystem.
  if (entry.source_checked && !entry.pseudo && !entry.network) {
    if (entry.on_disk.empty()) {
      BootFinding found = finding(Kind::no_filesystem_on_device, mount_failure(entry), line.source);
      found.device = line.device;
      entry.blocked = true;
      add(entry, found);
    } else if (automatic) {
      add(entry, finding(Kind::type_from_device, Severity::info, entry.on_disk));
    } else if (type != entry.on_disk && type.find(',') == std::string::npos) {
      // ntfs3 written for a device with ntfs is only noted, while ext4 written for one with xfs
      // blocks the line, as its mount is already known to fail. A list such as ext4,xfs is not
      // compared at all.
      const bool compatible = same_driver(type, entry.on_disk);
      BootFinding found = finding(Kind::type_mismatch, compatible ? Severity::info : mount_failure(entry), type);
      found.device = line.device;
      found.other = entry.on_disk;
      if (!compatible) entry.blocked = true;
      add(entry, found);
    }
  }
  const std::string mounted_type = automatic ? entry.on_disk : type;
  if (mounted_type.empty() || mounted_type.find(',') != std::string::npos) return;
  if (const auto helper = mount_helper(mounted_type)) {
    if (!have_program(helper->program)) {
      BootFinding found = finding(Kind::mount_helper_missing, mount_failure(entry), mounted_type);
      found.other = helper->program;
      found.package = helper->package;
      entry.blocked = true;
      add(entry, found);
    } else {
      add(entry, finding(Kind::type_found, Severity::info, mounted_type));
    }
    return;
  }
  if (entry.network) return;
  // A mount.TYPE program counts as much as a kernel driver, since mount hands the work to such a
  // helper when it finds one.
  if (kernel.count(mounted_type) || have_program("mount." + mounted_type)) {
    add(entry, finding(Kind::type_found, Severity::info, mounted_type));
    return;
  }
  entry.blocked = true;
  add(entry, finding(Kind::type_not_in_kernel, mount_failure(entry), mounted_type));
}

void check_pass(Entry& entry) {
  BootLine& line = entry.line;
  if (line.swap) return;
  const std::string checked = line.type.empty() || line.type == "auto" ? entry.on_disk : line.type;
  // Pass 1 makes fsck check the root before the others. btrfs and xfs are exempt; with auto, the
  // type read from the device decides whether that applies.
  if (entry.root && line.pass != 1 && checked != "btrfs" && checked != "xfs") {
    BootFinding found = finding(Kind::root_pass_not_one, Severity::warning, line.target);
    found.number = line.pass;
    add(entry, found);
  }
  // With pass 0 fsck leaves the line alone, so a missing checker does not matter.
  if (line.pass <= 0 || checked.empty() || entry.network) return;
  if (fsck_ignores.count(checked)) {
    add(entry, finding(Kind::pass_without_checker, Severity::warning, checked));
    return;
  }
  if (have_program("fsck." + checked)) return;
  if (const auto tool = checker(checked)) {
    BootFinding found = finding(Kind::checker_missing, Severity::warning, checked);
    found.other = tool->program;
    found.package = tool->package;
    add(entry, found);
  } else {
    add(entry, finding(Kind::pass_without_checker, Severity::warning, checked));
  }
}

void check_swap_options(Entry& entry) {
  char* value = nullptr;
  std::size_t size = 0;
  // value points into the option string and is not ended after the option, so size has to bound
  // the copy. A bare discard has no value and passes; discard=async would be reported.
  if (mnt_fs_get_option(entry.fs, "discard", &value, &size) == 0 && value) {
    const std::string policy(value, size);
    if (policy != "once" && policy != "pages")
      add(entry, finding(Kind::swap_option_invalid, entry.noauto ? Severity::warning : Severity::error, "discard=" + policy));
  }
  if (mnt_fs_get_option(entry.fs, "pri", &value, &size) == 0 && value) {
    const std::string priority(value, size);
    // One leading minus is skipped and at least one digit must follow: "-2" starts at i = 1 and
    // passes, while "-" alone has i = 1 and size 1 and is reported.
    std::size_t i = !priority.empty() && priority[0] == '-' ? 1 : 0;
    const bool digits = i < priority.size() &&
                        std::all_of(priority.begin() + i, priority.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits)
      add(entry, finding(Kind::swap_option_invalid, entry.noauto ? Severity::warning : Severity::error, "pri=" + priority));
  }
}

// The line's options for its replay: read-only, and without the x-mount.* options, which would
// make folders or change owners on the real filesystem.
std::string replay_options(const std::string& options) {
  // "rw,x-mount.mkdir=0755,noatime" becomes "rw,noatime,ro". The ro goes last so that it overrides
  // an rw before it. Names are compared in lower case to catch X-mount.* as well, and an empty
  // list gives just "ro".
  std::string kept;
  std::size_t start = 0;
  while (start <= options.size()) {
    std::size_t end = options.find(',', start);
    if (end == std::string::npos) end = options.size();
    const std::string option = options.substr(start, end - start);
    std::string lower = option;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (!option.empty() && lower.rfind("x-mount.", 0) != 0) kept += (kept.empty() ? "" : ",") + option;
    start = end + 1;
  }
  return kept.empty() ? "ro" : kept + ",ro";
}

// Built from the parsed fields, so each one is escaped again: a space in a folder name would
// otherwise split it in two. An empty type becomes auto, which keeps the options in the fourth
// field.
std::string replay_line(const Entry& entry) {
  const std::string type = entry.line.type.empty() ? "auto" : entry.line.type;
  return escape_fstab_field(entry.line.source) + "\t" + escape_fstab_field(entry.line.target) + "\t" +
         escape_fstab_field(type) + "\t" + escape_fstab_field(replay_options(entry.line.options)) + "\t0\t0\n";
}

// mount's own words about the line that failed: its last "mount: " lines.
std::string mount_said(const RunResult& run) {
  std::string said;
  std::size_t start = 0;
  const std::string& err = run.err;
  while (start < err.size()) {
    std::size_t end = err.find('\n', start);
    if (end == std::string::npos) end = err.size();
    const std::string line = err.substr(start, end - start);
    // Each match replaces the one before, so the last one stands. If there is none, the tail of
    // both outputs is used.
    if (line.rfind("mount: ", 0) == 0) said = line;
    start = end + 1;
  }
  return said.empty() ? last_lines(run.err + run.out) : said;
}

// A timeout and a stop end the program in the same way, but only the timeout says something about
// the line and becomes an error. A stop, or a trial that could not start, leaves the line
// unproven.
enum class ReplayEnd { mounted, failed, timed_out, stopped, not_started };

struct Replay {
  ReplayEnd end = ReplayEnd::failed;
  std::string said;
};

// Tries the line, after the lines above it that the boot mounts first, by mount -a with a file
// holding only these lines, in a mount and PID namespace of a child of its own with private
// propagation: nothing it mounts is seen here, and when the child ends the kernel ends every
// process in its namespace (a FUSE daemon such as ntfs-3g's) and unmounts everything in it.
Replay replay(const std::vector<const Entry*>& first, const Entry& entry, const BootCheckOptions& options,
              std::stop_token stop, StepLog& log) {
  Replay result;
  // mkostemp replaces the six X in place, so from then on file_name is the real path that mount
  // and unlink are given.
  std::string file_name = (fs::temp_directory_path() / "kelvari-boot-XXXXXX").string();
  const int fd = ::mkostemp(file_name.data(), O_CLOEXEC);
  if (fd < 0) {
    result.end = ReplayEnd::not_started;
    result.said = std::strerror(errno);
    return result;
  }
  // The lines above come first, since mount -a goes through the file in order and the folder for
  // this line may lie on one of those filesystems.
  std::string content;
  for (const Entry* above : first) content += replay_line(*above);
  content += replay_line(entry);
  const bool written = write_all(fd, content);
  ::close(fd);
  if (!written) {
    ::unlink(file_name.c_str());
    result.end = ReplayEnd::not_started;
    result.said = std::strerror(errno);
    return result;
  }

  // Both the caller's stop and the time limit end the program through line_stop, and timed_out
  // remembers which it was. The caller's own stop state is not touched, so a timeout ends this
  // trial only and the next line is still tried.
  std::stop_source line_stop;
  std::stop_callback forward(stop, [&line_stop] { line_stop.request_stop(); });
  std::atomic<bool> timed_out{false};
  std::jthread watchdog([&](std::stop_token done) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // The predicate is never true, so the wait ends either at the limit or by request_stop on the
    // watchdog. The latter comes once the program has returned, and then there is nothing left to
    // stop.
    wake.wait_for(lock, done, options.line_limit, [] { return false; });
    if (!done.stop_requested()) {
      timed_out = true;
      line_stop.request_stop();
    }
  });
  RunOptions run_options;
  run_options.err = Output::capture;
  // The C locale fixes mount's wording: mount_said looks for "mount: ", and check_boot_entries for
  // "mount point does not exist". A translated message would match neither reliably.
  run_options.environment = {"LC_ALL=C"};
  run_options.stop = line_stop.get_token();
  run_options.log = &log;
  const int number = entry.line.number;
  run_options.step = [number] {
    return tr("Zeile " + std::to_string(number) + " von /etc/fstab zur Probe einhängen",
              "Try line " + std::to_string(number) + " of /etc/fstab by mounting it");
  };
  // --pid takes effect for children only, hence --fork. With --kill-child, the end of unshare also
  // ends the mount below it, so that a stop reaches more than the outer program.
  const RunResult run = run_program({"unshare", "--mount", "--pid", "--fork", "--kill-child", "--propagation", "private",
                                     "--", "mount", "--all", "--verbose", "--fstab", file_name},
                                    run_options);
  // Joined before timed_out is read, so that the flag can no longer change.
  watchdog.request_stop();
  watchdog.join();
  ::unlink(file_name.c_str());

  // The order matters. A timeout also shows as stopped, so it is asked for first; a stop by the
  // caller comes before the exit status, so that an interrupted mount is not taken for a failing
  // line.
  if (!run.started()) {
    result.end = ReplayEnd::not_started;
    result.said = std::strerror(run.start_error);
  } else if (run.stopped && timed_out) {
    result.end = ReplayEnd::timed_out;
  } else if (run.stopped || stop.stop_requested()) {
    result.end = ReplayEnd::stopped;
  } else if (run.ok()) {
    result.end = ReplayEnd::mounted;
  } else {
    result.end = ReplayEnd::failed;
    result.said = mount_said(run);
  }
  if (!log.empty()) {
    Step& step = log.last();
    step.ok = result.end == ReplayEnd::mounted;
    const ReplayEnd end = result.end;
    const long limit = static_cast<long>(options.line_limit.count());
    // tr chooses the language when the closure is called, not here. The values are captured by
    // copy because result is gone by then.
    step.meaning = [end, limit] {
      switch (end) {
        case ReplayEnd::mounted:
          return tr("eingehängt und wieder ausgehängt", "mounted and unmounted again");
        case ReplayEnd::timed_out:
          return tr("nach " + std::to_string(limit) + " ms ohne Antwort beendet",
                    "stopped after " + std::to_string(limit) + " ms without an answer");
        case ReplayEnd::stopped:
          return tr("abgebrochen", "stopped");
        case ReplayEnd::failed:
          return tr("das Einhängen ist gescheitert", "the mount failed");
        case ReplayEnd::not_started:
          break;
      }
      return tr("konnte nicht gestartet werden", "could not be started");
    };
  }
  return result;
}

// crypttab: Void's crypt.awk.
void check_crypttab_line(BootLine& line, blkid_cache cache) {
  // Fills the same record as an fstab line, with other meanings: target is the mapper name and
  // type the key file. The verdict is ok when the volume would be opened, else skipped. A crypttab
  // line by itself never gets stops_boot; check_source turns a skipped one into a missing device
  // for the fstab line that needs it.
  const std::vector<std::string> fields = crypttab_fields(line.text);
  auto add_to = [&line](BootFinding found) { line.findings.push_back(std::move(found)); };
  bool opens = true;
  // Too many or too few fields end the check at once. target then stays empty, so the line adds no
  // name to those the fstab check looks up.
  if (fields.size() > 4) {
    BootFinding found = finding(Kind::crypt_too_many_fields, Severity::warning);
    found.number = static_cast<long>(fields.size());
    add_to(found);
    line.verdict = BootVerdict::skipped;
    return;
  }
  if (fields.size() < 2) {
    BootFinding found = finding(Kind::crypt_too_few_fields, Severity::warning);
    found.number = static_cast<long>(fields.size());
    add_to(found);
    line.verdict = BootVerdict::skipped;
    return;
  }
  line.target = fields[0];
  line.source = fields[1];
  if (fields.size() > 2) line.type = fields[2];
  if (fields.size() > 3) line.options = fields[3];

  // The source: UUID= and PARTUUID= through blkid, anything else up to its first "=" as a path.
  const std::size_t equals = line.source.find('=');
  // UUID=12ab gives the form UUID and the value 12ab, while LABEL=x is reported as not read.
  // Without "=" the form is the whole source, which is why the branches test equals first.
  const std::string form = line.source.substr(0, equals);
  if (equals != std::string::npos && (form == "UUID" || form == "PARTUUID")) {
    line.device = resolve_tag(cache, form, line.source.substr(equals + 1));
  } else if (equals != std::string::npos) {
    add_to(finding(Kind::crypt_source_form_unread, Severity::warning, line.source));
    opens = false;
  } else {
    struct stat st {};
    if (::stat(line.source.c_str(), &st) == 0) {
      std::error_code failed;
      const fs::path real = fs::canonical(line.source, failed);
      line.device = failed ? line.source : real.string();
    }
  }
  // opens is already false for a form that is not read, which keeps one problem from being
  // reported twice.
  if (opens && line.device.empty()) {
    add_to(finding(Kind::source_missing, Severity::warning, line.source));
    opens = false;
  } else if (opens) {
    BootFinding found = finding(Kind::source_found, Severity::info, line.source);
    found.device = line.device;
    add_to(found);
  }

  // The options (four fields): one of luks and swap, and only the options crypt.awk knows.
  bool luks = fields.size() < 4;
  // Without a fourth field the volume counts as LUKS; with one, the options have to say so
  // themselves.
  if (fields.size() == 4) {
    static const std::set<std::string> known = {
        "readonly",     "read-only",         "discard",       "no-read-workqueue", "no-write-workqueue", "tries",
        "swap",         "cipher",            "size",          "hash",              "offset",             "skip",
        "verify",       "luks",              "keyscript",     "keyslot",           "key-slot",           "keyfile-size",
        "keyfile-offset", "header",          "perf-same_cpu_crypt", "perf-submit_from_crypt_cpus",
        "perf-no_read_workqueue", "perf-no_write_workqueue"};
    bool swap = false;
    std::size_t start = 0;
    while (start <= line.options.size()) {
      std::size_t end = line.options.find(',', start);
      if (end == std::string::npos) end = line.options.size();
      const std::string option = line.options.substr(start, end - start);
      // Only the part before "=" is looked up, so size=256 is checked as size. For a bare option
      // find gives npos, and substr takes it whole.
      const std::string name = option.substr(0, option.find('='));
      if (!name.empty() && !known.count(name)) {
        add_to(finding(Kind::crypt_option_unsupported, Severity::warning, name));
        opens = false;
      }
      if (name == "luks") luks = true;
      if (name == "swap") swap = true;
      start = end + 1;
    }
    // Equal means that both or neither were given, and exactly one is needed: "luks,discard"
    // passes, while "discard" alone and "luks,swap" do not.
    if (luks == swap) {
      add_to(finding(Kind::crypt_needs_luks_or_swap, Severity::warning, line.options));
      opens = false;
    }
  }
  if (luks && !line.device.empty()) {
    const auto tags = probe_fresh(line.device);
    // If the probe gives no answer, nothing is concluded; only a result with a different type
    // counts against the line.
    if (tags && tags->type != "crypto_LUKS") {
      BootFinding found = finding(Kind::crypt_source_not_luks, Severity::warning, line.source);
      found.device = line.device;
      found.other = tags->type;
      add_to(found);
      opens = false;
    }
  }

  // The key file.
  const std::string key = line.type;
  // All of these stand for "no key file". The passphrase is then asked for, and the line still
  // counts as opening.
  if (key.empty() || key == "none" || key.rfind("none=", 0) == 0 || key == "-") {
    add_to(finding(Kind::crypt_asks_passphrase, Severity::info));
  } else {
    struct stat st {};
    if (::stat(key.c_str(), &st) != 0) {
      add_to(finding(Kind::crypt_key_missing, Severity::warning, key));
      opens = false;
    } else if (S_ISCHR(st.st_mode)) {
      // /dev/urandom for a swap volume made new at every boot.
      add_to(finding(Kind::crypt_key_ok, Severity::info, key));
    } else {
      // The mask drops the file type and keeps the permission bits. 0600 & 077 is 0 and passes;
      // 0640 & 077 is 040 and is reported. Open rights or another owner are warnings that leave
      // opens as it was, unlike a missing key file.
      const unsigned mode = st.st_mode & 07777;
      bool ok = true;
      if ((mode & 077) != 0) {
        BootFinding found = finding(Kind::crypt_key_readable, Severity::warning, key);
        found.mode = mode;
        add_to(found);
        ok = false;
      }
      if (st.st_uid != 0) {
        BootFinding found = finding(Kind::crypt_key_not_root, Severity::warning, key);
        found.owner = st.st_uid;
        add_to(found);
        ok = false;
      }
      if (ok) add_to(finding(Kind::crypt_key_ok, Severity::info, key));
    }
  }
  line.verdict = opens ? BootVerdict::ok : BootVerdict::skipped;
}

// Runs after the trial mounts, so that their findings count too. Severities are lowered first, and
// an error that remains gives stops_boot. Options that cannot be parsed are always added as an
// error, for example; on a noauto line that becomes a warning and the verdict is skipped.
void decide(Entry& entry) {
  BootLine& line = entry.line;
  bool error = false;
  for (auto& found : line.findings) {
    // What the boot does not mount cannot stop it.
    if (found.severity == Severity::error && (entry.noauto || (entry.source_missing && entry.nofail) ||
                                              (entry.network && !entry.boot_mounts)))
      found.severity = Severity::warning;
    error = error || found.severity == Severity::error;
  }
  if (error) line.verdict = BootVerdict::stops_boot;
  else if (entry.noauto || entry.source_missing || (entry.network && !entry.boot_mounts)) line.verdict = BootVerdict::skipped;
  else line.verdict = BootVerdict::ok;
}

// Reads the verdicts of the other lines, so it may run only after decide has gone through all of
// them.
void offer_mends(Entry& entry, const std::vector<Entry>& all) {
  BootLine& line = entry.line;
  // nofail forgives only a missing device, so it is offered for that alone, and only if the line
  // can be extended.
  if (entry.source_missing && !entry.nofail && !entry.noauto && line_with_nofail(line.text))
    line.mends.push_back(BootMend::add_nofail);
  // A failed trial fills other with the mount point of the line above on which the folder is
  // lacking. A folder made now would not land on that filesystem, so none is offered.
  if (const BootFinding* missing = line.find(Kind::mount_point_missing);
      missing && missing->other.empty() && !line.target.empty() && line.target[0] == '/') {
    // The same holds for a parent filesystem that is not mounted now: the new folder would be
    // hidden once it is. A parent whose own line stops the boot does not count.
    bool under_unmounted = false;
    for (const Entry& other : all)
      if (&other != &entry && !other.line.swap && other.line.verdict != BootVerdict::stops_boot &&
          lies_under(entry.target, other.target) && !other.mounted_now && other.target != "/")
        under_unmounted = true;
    if (!under_unmounted) line.mends.push_back(BootMend::create_folder);
  }
  // Removal is never offered for the root line. Any other gets the offer when its verdict is not
  // ok, which includes noauto lines, or when a finding is more than info.
  if (!entry.root && (line.verdict != BootVerdict::ok || line.has_problem())) line.mends.push_back(BootMend::remove_line);
}

// A replacement of nullopt removes the line. The line is looked up by its text as read during the
// check, not by its number, so if it has been edited since, the result is not_found and nothing is
// written.
MendResult edit_line(const BootLine& line, BootMend mend, const std::optional<std::string>& replacement,
                     const std::string& path) {
  MendResult result;
  result.mend = mend;
  result.line = line.text;
  result.new_line = replacement;
  const int number = line.number;
  result.log.begin(mend == BootMend::add_nofail
                       ? Text([number] {
                           return tr("nofail in Zeile " + std::to_string(number) + " eintragen",
                                     "Add nofail to line " + std::to_string(number));
                         })
                       : Text([number] {
                           return tr("Zeile " + std::to_string(number) + " entfernen",
                                     "Remove line " + std::to_string(number));
                         }));
  result.edit = replace_fstab_line(line.text, replacement, path);
  result.ok = result.edit == LineEdit::done;
  const LineEdit edit = result.edit;
  const std::string file = path;
  result.log.finish(result.ok, [edit, file, number] {
    switch (edit) {
      case LineEdit::done:
        return tr(file + " neu geschrieben: Zeile " + std::to_string(number) + " geändert, alle anderen Bytes wie zuvor",
                  file + " rewritten: line " + std::to_string(number) + " changed, every other byte as before");
      case LineEdit::not_found:
        return tr("Die Zeile steht nicht mehr so in " + file + "; nichts wurde geschrieben.",
                  "The line is no longer in " + file + " as it was; nothing was written.");
      case LineEdit::refused:
        return tr("Die neue Zeile wäre keine einzelne Zeile; nichts wurde geschrieben.",
                  "The new line would not be a single line; nothing was written.");
      case LineEdit::failed:
        break;
    }
    return tr(file + " konnte nicht gesperrt, gelesen oder ersetzt werden; sie ist unverändert.",
              file + " could not be locked, read or replaced; it is unchanged.");
  });
  const std::string what = (mend == BootMend::add_nofail ? "added nofail to " : "removed ") + path + " line " +
                           std::to_string(number) + " \"" + line.text + "\"";
  const std::string why = edit == LineEdit::not_found ? "the line is no longer there"
                          : edit == LineEdit::refused ? "the new line is not one line"
                                                      : "the file could not be locked, read or replaced";
  // Failed edits are recorded too, with the reason. The device names the entry when the check
  // could resolve one, else the source as written.
  log_destructive_step(line.device.empty() ? line.source : line.device, what, result.ok, result.ok ? "" : why);
  return result;
}

}  // namespace

bool BootLine::has_problem() const {
  return std::any_of(findings.begin(), findings.end(), [](const BootFinding& f) { return f.severity != Severity::info; });
}

bool BootLine::has(BootFindingKind kind) const { return find(kind) != nullptr; }

// Gives the first finding of the kind in the order the checks added them. The pointer holds only
// until findings is changed.
const BootFinding* BootLine::find(BootFindingKind kind) const {
  for (const auto& found : findings)
    if (found.kind == kind) return &found;
  return nullptr;
}

int BootCheckResult::count(BootVerdict verdict) const {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [verdict](const BootLine& l) { return l.verdict == verdict; }));
}

std::vector<std::string> crypttab_fields(const std::string& line) {
  // A comment or blank line has no fields; other lines are split by the same routine as fstab
  // lines.
  if (is_comment_or_blank(line)) return {};
  std::vector<std::string> fields;
  fields = fstab_fields(line);
  return fields;
}

std::vector<std::string> kernel_filesystems(const BootCheckPaths& paths) {
  const std::set<std::string> types = kelvari::kernel_filesystems(paths.proc_filesystems, paths.modules_dir);
  return {types.begin(), types.end()};
}

// Inserts at the end of a field and keeps everything after it, spacing included: "/dev/sdb1 /data
// ext4 noatime 0 2" gets "noatime,nofail", and "/dev/sdb1 /data" gains " auto defaults,nofail". A
// nofail already there is not looked for; offer_mends asks only for lines without one.
std::optional<std::string> line_with_nofail(const std::string& line) {
  const auto fields = fstab_field_spans(line);
  if (fields.size() < 2 || is_comment_or_blank(line)) return std::nullopt;
  if (fields.size() == 2) return line.substr(0, fields[1].end) + " auto defaults,nofail" + line.substr(fields[1].end);
  if (fields.size() == 3) return line.substr(0, fields[2].end) + " defaults,nofail" + line.substr(fields[2].end);
  return line.substr(0, fields[3].end) + ",nofail" + line.substr(fields[3].end);
}

// The passes over the entries are separate because each needs the one before it finished for all
// lines: parsing, sources, folders and types, order and duplicates, trial mounts, verdicts,
// offers. A file that cannot be read adds no lines and leaves its read flag false. on_progress may
// be empty.
BootCheckResult check_boot_entries(const BootCheckPaths& paths, const BootCheckOptions& options, std::stop_token stop,
                                   const std::function<void(const BootCheckProgress&)>& on_progress) {
  BootCheckResult result;
  result.paths = paths;
  std::unique_ptr<blkid_struct_cache, CacheFree> cache_holder;
  {
    blkid_cache cache = nullptr;
    if (blkid_get_cache(&cache, nullptr) == 0) cache_holder.reset(cache);
  }
  blkid_cache cache = cache_holder.get();
  const auto kernel_list = kernel_filesystems(paths);
  const std::set<std::string> kernel(kernel_list.begin(), kernel_list.end());

  // crypttab first: the fstab lines on /dev/mapper/NAME depend on what it opens.
  std::vector<BootLine> crypt_lines;
  if (const auto lines = read_lines(paths.crypttab)) {
    result.crypttab_read = true;
    for (std::size_t i = 0; i < lines->size(); ++i) {
      if (is_comment_or_blank((*lines)[i])) continue;
      BootLine line;
      line.file = BootFile::crypttab;
      // The index also counts the comments and blank lines passed over, so this is the number an
      // editor shows.
      line.number = static_cast<int>(i) + 1;
      line.text = (*lines)[i];
      check_crypttab_line(line, cache);
      crypt_lines.push_back(std::move(line));
    }
  }
  // The pointers lead into crypt_lines, which must not grow or be moved from while they are in
  // use. If a name occurs twice, the first line stands.
  std::map<std::string, const BootLine*> crypt_names;
  for (const BootLine& line : crypt_lines)
    if (!line.target.empty() && !crypt_names.count(line.target)) crypt_names[line.target] = &line;

  const auto lines = read_lines(paths.fstab);
  result.fstab_read = lines.has_value();
  std::vector<Entry> entries;
  std::unique_ptr<libmnt_context, ContextFree> context(mnt_new_context());
  if (lines) {
    for (std::size_t i = 0; i < lines->size(); ++i) {
      const std::string& text = (*lines)[i];
      if (is_comment_or_blank(text)) continue;
      Entry entry;
      entry.line.file = BootFile::fstab;
      entry.line.number = static_cast<int>(i) + 1;
      entry.line.text = text;
      entry.table = parse_fstab_line(text, paths.fstab);
      entry.fs = first_fs(entry.table.get());
      // The later passes skip entries without fs, so finding, verdict and offer are all settled
      // here.
      if (!entry.fs) {
        entry.line.findings.push_back(finding(Kind::not_understood, Severity::warning));
        entry.line.verdict = BootVerdict::skipped;
        entry.line.mends.push_back(BootMend::remove_line);
        entries.push_back(std::move(entry));
        continue;
      }
      BootLine& line = entry.line;
      line.source = text_of(mnt_fs_get_source(entry.fs));
      line.target = text_of(mnt_fs_get_target(entry.fs));
      line.type = text_of(mnt_fs_get_fstype(entry.fs));
      line.options = text_of(mnt_fs_get_options(entry.fs));
      line.pass = mnt_fs_get_passno(entry.fs);
      line.swap = mnt_fs_is_swaparea(entry.fs) == 1;
      entry.nofail = has_option(entry.fs, "nofail");
      entry.noauto = has_option(entry.fs, "noauto");
      entry.netdev = has_option(entry.fs, "_netdev");
      entry.bind = has_option(entry.fs, "bind") || has_option(entry.fs, "rbind");
      entry.pseudo = mnt_fs_is_pseudofs(entry.fs) == 1;
      entry.network = is_network(entry.fs, line.type);
      entry.root = line.target == "/" || line.target == "root";
      entry.target = line.swap ? "" : comparable_path(line.target);
      // These are the lines mount -a has to deal with. The root is mounted before it runs, swap is
      // not its work, and noauto, _netdev and the listed network types are passed over.
      entry.boot_mounts = !line.swap && !entry.root && !entry.noauto && !entry.netdev &&
                          !(entry.network && boot_skips_network.count(line.type));
      // If the context could not be made, mounted_now stays false for all lines.
      if (!line.swap && context) {
        int mounted = 0;
        if (mnt_context_is_fs_mounted(context.get(), entry.fs, &mounted) == 0 && mounted) entry.mounted_now = true;
      }
      // The move leaves fs valid: it points into the table on the heap, whose ownership moves
      // along.
      entries.push_back(std::move(entry));
    }
  }

  for (Entry& entry : entries) {
    if (!entry.fs) continue;
    BootLine& line = entry.line;
    if (entry.noauto) line.findings.push_back(finding(Kind::noauto, Severity::info));
    if (entry.root) line.findings.push_back(finding(Kind::root_line, Severity::info, line.target));
    {
      char* user = nullptr;
      char* vfs = nullptr;
      char* fs_options = nullptr;
      // Only the return value is wanted; nonzero means that libmount cannot split the options. The
      // three strings are allocated by the call and have to be freed.
      const int split = mnt_split_optstr(line.options.c_str(), &user, &vfs, &fs_options, 0, 0);
      std::free(user);
      std::free(vfs);
      std::free(fs_options);
      if (split != 0) {
        entry.blocked = true;
        line.findings.push_back(finding(Kind::options_not_parsed, Severity::error, line.options));
      }
    }
    if (entry.network) {
      if (!entry.netdev) {
        // nfs is on the boot's skip list, so boot_mounts is false and the line gets a warning and
        // the note that it is mounted later. 9p is not on it, so the boot would try it: an error
        // unless nofail is set, and blocked either way, which keeps it out of the trials.
        const bool tried_at_boot = entry.boot_mounts;
        line.findings.push_back(finding(Kind::network_without_netdev,
                                        tried_at_boot && !entry.nofail ? Severity::error : Severity::warning, line.type));
        if (tried_at_boot) entry.blocked = true;
      }
      if (!entry.boot_mounts && !entry.noauto) line.findings.push_back(finding(Kind::network_mounted_later, Severity::info, line.type));
    }
    check_source(entry, cache, crypt_names);
    if (line.swap) check_swap_options(entry);
  }
  const MountTable mounts_now;
  for (Entry& entry : entries) {
    if (!entry.fs) continue;
    check_mount_point(entry, entries);
    check_type(entry, kernel);
    check_pass(entry);
    if (entry.mounted_now) {
      entry.line.findings.push_back(finding(Kind::mounted_now, Severity::info, entry.line.target));
    } else if (!entry.line.device.empty() && !entry.line.swap && mounts_now.is_mounted(entry.line.device)) {
      // Mounted at another place: a second mount of it, read-only while it is mounted for
      // writing, would be refused for that alone.
      entry.elsewhere = true;
      entry.line.findings.push_back(
          finding(Kind::mounted_elsewhere, Severity::info, mounts_now.mount_point(entry.line.device)));
    }
  }

  // Order and duplicates, as findmnt --verify reads them: each line against the lines after it.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Entry& a = entries[i];
    if (!a.fs || a.line.swap) continue;
    for (std::size_t j = 0; j < entries.size(); ++j) {
      if (j == i) continue;
      Entry& b = entries[j];
      if (!b.fs || b.line.swap) continue;
      if (a.target == b.target) {
        BootFinding found = finding(Kind::duplicate_mount_point, Severity::warning, a.line.target);
        found.number = b.line.number;
        a.line.findings.push_back(found);
      } else if (j > i && lies_under(a.target, b.target)) {
        BootFinding found = finding(Kind::order_before_parent, Severity::warning, a.line.target);
        found.number = b.line.number;
        found.other = b.line.target;
        a.line.findings.push_back(found);
      }
      if (!a.line.device.empty() && a.line.device == b.line.device && !a.bind && !b.bind) {
        BootFinding found = finding(Kind::duplicate_device, Severity::warning, a.line.source);
        found.device = a.line.device;
        found.number = b.line.number;
        a.line.findings.push_back(found);
      }
    }
  }

  // The boot replayed: the lines mount -a would mount, in the file's order.
  std::vector<Entry*> to_try;
  // Leaves out what the boot would not mount, what is mounted already or known to fail, and what a
  // trial could not show truly. The pointers stay good because entries no longer grows.
  for (Entry& entry : entries) {
    if (!entry.fs || !entry.boot_mounts || entry.mounted_now || entry.elsewhere || entry.blocked || entry.untried ||
        entry.source_missing)
      continue;
    if (!entry.pseudo && !entry.bind && !entry.source_checked) continue;  // a mapper that is closed now
    to_try.push_back(&entry);
  }
  if (options.replay) {
    int done = 0;
    for (Entry* entry : to_try) {
      BootLine& line = entry->line;
      // After a stop the loop goes on without mounting, so that each remaining line is marked as
      // not tried.
      if (stop.stop_requested()) {
        result.stopped = true;
        line.findings.push_back(finding(Kind::replay_stopped, Severity::info));
        continue;
      }
      if (on_progress) on_progress({done, static_cast<int>(to_try.size()), BootFile::fstab, line.number});
      ++done;
      std::vector<const Entry*> first;
      for (const Entry* above : to_try)
        if (above->line.number < line.number && above->replay_ok && lies_under(entry->target, above->target))
          first.push_back(above);
      const Replay tried = replay(first, *entry, options, stop, result.log);
      switch (tried.end) {
        case ReplayEnd::mounted:
          entry->replay_ok = true;
          line.findings.push_back(finding(Kind::replay_mounted, Severity::info, line.target));
          break;
        case ReplayEnd::failed:
          // An absent folder gets the same kind of finding as in check_mount_point. Here other
          // names the last line mounted above it, which is how offer_mends can tell the two cases
          // apart.
          if (tried.said.find("mount point does not exist") != std::string::npos) {
            BootFinding found = finding(Kind::mount_point_missing, Severity::error, line.target);
            if (!first.empty()) found.other = first.back()->line.target;
            found.said = tried.said;
            line.findings.push_back(found);
          } else {
            BootFinding found = finding(Kind::replay_failed, Severity::error, line.target);
            found.said = tried.said;
            line.findings.push_back(found);
          }
          break;
        case ReplayEnd::timed_out: {
          BootFinding found = finding(Kind::replay_timed_out, Severity::error, line.target);
          found.number = static_cast<long>(options.line_limit.count());
          line.findings.push_back(found);
          break;
        }
        case ReplayEnd::stopped:
          result.stopped = true;
          line.findings.push_back(finding(Kind::replay_stopped, Severity::info));
          break;
        case ReplayEnd::not_started: {
          // No trial took place, so nothing is known against the line and this stays a warning.
          BootFinding found = finding(Kind::replay_not_possible, Severity::warning, line.target);
          found.said = tried.said;
          line.findings.push_back(found);
          break;
        }
      }
    }
    // Line number 0 marks the closing report. After a stop, done can be lower than the total.
    if (on_progress && !to_try.empty()) on_progress({done, static_cast<int>(to_try.size()), BootFile::fstab, 0});
  }

  for (Entry& entry : entries)
    if (entry.fs) decide(entry);
  for (Entry& entry : entries)
    if (entry.fs) offer_mends(entry, entries);

  // The names crypttab opens and the fstab lines that mount them.
  for (BootLine& crypt : crypt_lines) {
    // Empty for lines with the wrong number of fields, which name no volume.
    if (crypt.target.empty()) continue;
    const Entry* user = nullptr;
    for (const Entry& entry : entries)
      if (entry.fs && mapper_name(entry.line.source) == crypt.target) {
        user = &entry;
        break;
      }
    BootFinding found = finding(user ? Kind::crypt_name_used : Kind::crypt_name_unused, Severity::info, crypt.target);
    if (user) found.number = user->line.number;
    crypt.findings.push_back(found);
  }

  // Comes last because it empties the entries and crypt_lines, which the loops above still read.
  // fstab lines go first, then crypttab, each in file order.
  for (Entry& entry : entries) result.lines.push_back(std::move(entry.line));
  for (BootLine& line : crypt_lines) result.lines.push_back(std::move(line));
  return result;
}

MendResult add_nofail(const BootLine& line, const std::string& path) {
  return edit_line(line, BootMend::add_nofail, line_with_nofail(line.text), path);
}

MendResult remove_line(const BootLine& line, const std::string& path) {
  return edit_line(line, BootMend::remove_line, std::nullopt, path);
}

// Makes the target and the folders missing above it. The first failure ends the work and sets
// error; folders made before it stay.
MendResult create_folder(const BootLine& line) {
  MendResult result;
  result.mend = BootMend::create_folder;
  result.line = line.text;
  result.folder = line.target;
  const std::string folder = line.target;
  result.log.begin([folder] { return tr("Ordner " + folder + " anlegen", "Create the folder " + folder); });
  int made = 0;
  bool ok = !folder.empty() && folder[0] == '/';
  if (!ok) result.error = EINVAL;
  // mkdir -p, each new folder with mode 0755 whatever the umask.
  std::string path;
  // Starts behind the leading slash and skips empty parts: for /srv//data the rounds cover 1 to 4
  // (srv), 5 to 5 (nothing) and 6 to 10 (data), so path grows to /srv/data.
  std::size_t start = 1;
  while (ok && start <= folder.size()) {
    std::size_t end = folder.find('/', start);
    if (end == std::string::npos) end = folder.size();
    if (end > start) {
      path += "/" + folder.substr(start, end - start);
      struct stat st {};
      // stat follows links, so a link to a folder is accepted. Folders that exist keep their mode;
      // only new ones get the chmod, as the umask may have narrowed what mkdir was given.
      if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
          ok = false;
          result.error = ENOTDIR;
        }
      } else if (::mkdir(path.c_str(), 0755) == 0) {
        ::chmod(path.c_str(), 0755);
        ++made;
      } else {
        ok = false;
        result.error = errno;
      }
    }
    start = end + 1;
  }
  result.ok = ok;
  const int error = result.error;
  result.log.finish(ok, [ok, made, error] {
    if (!ok) return tr(std::string("mkdir ist gescheitert: ") + std::strerror(error),
                       std::string("mkdir failed: ") + std::strerror(error));
    return made == 1 ? tr("1 Ordner angelegt (Modus 0755)", "1 folder created (mode 0755)")
                     : tr(std::to_string(made) + " Ordner angelegt (Modus 0755)",
                          std::to_string(made) + " folders created (mode 0755)");
  });
  return result;
}

// path matters only to the two edits of the file. Removal leaves the switch and is carried out by
// the final return.
MendResult apply_mend(const BootLine& line, BootMend mend, const std::string& path) {
  switch (mend) {
    case BootMend::add_nofail:
      return add_nofail(line, path);
    case BootMend::create_folder:
      return create_folder(line);
    case BootMend::remove_line:
      break;
  }
  return remove_line(line, path);
}

}  // namespace kelvari
