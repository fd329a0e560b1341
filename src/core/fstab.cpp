// Writing and removing /etc/fstab lines without ever leaving a half-changed file behind, and
// reading a line the way mount does: libmount's codec for the fields (core/mounts), libblkid's
// parser for the tags, libmount's comparison for mount points.
#include "core/fstab.hpp"

#include <blkid/blkid.h>
#include <fcntl.h>
#include <libmount/libmount.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <random>
#include <thread>
#include <vector>

#include "core/file_io.hpp"

namespace kelvari {

namespace {

namespace fs = std::filesystem;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool same_file(const std::string& a, const std::string& b) {
  std::error_code ignored;
  return fs::equivalent(a, b, ignored);
}

bool same_mount_path(const std::string& a, const std::string& b) {
  libmnt_fs* entry = mnt_new_fs();
  if (!entry) throw std::bad_alloc();
  mnt_fs_set_target(entry, a.c_str());
  const bool same = mnt_fs_streq_target(entry, b.c_str()) == 1;
  mnt_unref_fs(entry);
  return same;
}

// A tag value as udev writes it into a /dev/disk/by-* link name.
std::string udev_name(const std::string& value) {
  std::vector<char> encoded(4 * value.size() + 1);
  if (blkid_encode_string(value.c_str(), encoded.data(), encoded.size()) != 0) return {};
  return encoded.data();
}

struct TagOf {
  const char* tag;
  const char* link_dir;  // where udev makes a link named after the value
  std::string DeviceNames::*value;
};

const TagOf tags_of_device[] = {
    {"UUID", "/dev/disk/by-uuid/", &DeviceNames::uuid},
    {"LABEL", "/dev/disk/by-label/", &DeviceNames::label},
    {"PARTUUID", "/dev/disk/by-partuuid/", &DeviceNames::partuuid},
    {"PARTLABEL", "/dev/disk/by-partlabel/", &DeviceNames::partlabel},
};

bool names_path_of(const std::string& path, const DeviceNames& device) {
  if (path == device.node) return true;
  // "tmpfs", "none" and the like name no file.
  if (path.empty() || path[0] != '/') return false;
  std::error_code missing;
  if (fs::symlink_status(path, missing).type() != fs::file_type::not_found) return same_file(path, device.node);
  for (const auto& t : tags_of_device) {
    const std::string& value = device.*t.value;
    if (!value.empty() && path == t.link_dir + udev_name(value)) return true;
  }
  return false;
}

// The file that path names once its symbolic links are followed; path itself when it cannot
// be resolved.
std::string resolved(const std::string& path) {
  std::error_code failed;
  const fs::path real = fs::canonical(path, failed);
  return failed ? path : real.string();
}

// The new file of a rewrite is named after the file it replaces: ".kelvari-" and the six
// characters mkostemp puts in place of the X.
constexpr const char* temp_infix = ".kelvari-";
std::string temp_pattern(const std::string& path) { return path + temp_infix + "XXXXXX"; }

// Removes what a rewrite killed between creating its new file and renaming it left beside
// path; how many files went. Runs under the lock, so no rewrite of another window is using one.
int remove_left_temp_files(const std::string& path) {
  const fs::path file = path;
  const std::string prefix = file.filename().string() + temp_infix;
  int removed = 0;
  std::error_code failed;
  for (fs::directory_iterator it(file.parent_path(), failed), end; !failed && it != end; it.increment(failed)) {
    const std::string name = it->path().filename().string();
    std::error_code ignored;
    if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0 &&
        it->symlink_status(ignored).type() == fs::file_type::regular && fs::remove(it->path(), ignored))
      ++removed;
  }
  return removed;
}

std::string directory_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A name for the new file of a rewrite, as open_fstab_rewrite_file makes them: path, ".kelvari-"
// and six random characters.
std::string random_temp_name(const std::string& path) {
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  std::string name = path + temp_infix;
  for (int i = 0; i < 6; ++i) name += letters[random() % (sizeof letters - 1)];
  return name;
}

// Gives the unnamed file open at fd a name beside path; false when it cannot.
bool give_name(int fd, const std::string& path, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = random_temp_name(path);
    if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    // Without the right to link by descriptor, the same through the descriptor's proc link.
    if (errno == ENOENT || errno == EPERM) {
      const std::string link = "/proc/self/fd/" + std::to_string(fd);
      if (::linkat(AT_FDCWD, link.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    }
    if (errno != EEXIST) break;
  }
  name.clear();
  return false;
}

// Puts content in place of the file at path: a new file in the same directory with the given
// mode and owner, flushed to disk, then renamed over path. The new file has no name until right
// before the rename (O_TMPFILE), so a rewrite killed while it writes or waits for the disk leaves
// nothing behind; only where the filesystem has no unnamed files is it named from the start. On
// any failure the new file is removed and path is untouched.
bool replace_file(const std::string& path, const std::string& content, const struct stat& old) {
  std::string temp;
  int fd = ::open(directory_of(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  const bool unnamed = fd >= 0;
  if (!unnamed) fd = open_fstab_rewrite_file(path, temp);
  if (fd < 0) return false;
  bool ok = fchmod(fd, old.st_mode & 07777) == 0 && fchown(fd, old.st_uid, old.st_gid) == 0 &&
            write_all(fd, content) && fsync(fd) == 0;
  if (ok && unnamed) ok = give_name(fd, path, temp);
  ok = (::close(fd) == 0) && ok;
  ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    if (!temp.empty()) ::unlink(temp.c_str());
    return false;
  }
  // The rename itself reaches the disk with the directory. The new file is in place either
  // way, so a failure here changes nothing about the result.
  const int dir = ::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace

// Another window's change takes milliseconds; one that holds the lock far longer is stuck, and
// waiting for it would freeze this window, so after ten seconds the change is given up.
FstabLock::FstabLock(Wait wait) : fd_(::open(fstab_lock_path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
  using namespace std::chrono_literals;
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (fd_ >= 0 && !held_) {
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      held_ = true;
    } else if ((errno != EWOULDBLOCK && errno != EINTR) || wait == Wait::no ||
               std::chrono::steady_clock::now() > give_up) {
      break;
    } else {
      std::this_thread::sleep_for(10ms);
    }
  }
}

FstabLock::~FstabLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

int open_fstab_rewrite_file(const std::string& path, std::string& name) {
  name = temp_pattern(path);
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) name.clear();
  return fd;
}

std::vector<FieldSpan> fstab_field_spans(const std::string& line) {
  std::vector<FieldSpan> spans;
  std::size_t i = 0;
  while (true) {
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i == line.size()) break;
    const std::size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    spans.push_back({start, i});
  }
  if (!spans.empty() && line[spans.front().start] == '#') spans.clear();
  return spans;
}

std::vector<std::string> fstab_fields(const std::string& line) {
  std::vector<std::string> fields;
  for (const FieldSpan& span : fstab_field_spans(line)) fields.push_back(line.substr(span.start, span.end - span.start));
  return fields;
}

std::optional<int> remove_left_fstab_files(const std::string& path) {
  // Held by another Kelvari, the lock means a rewrite under way, whose new file may be one of
  // them: they stay until a start or a rewrite finds the lock free.
  const FstabLock lock(FstabLock::Wait::no);
  if (!lock) return std::nullopt;
  return remove_left_temp_files(resolved(path));
}

std::string fstab_entry(const std::string& uuid, const std::string& target, const std::string& fs_type) {
  return "UUID=" + uuid + "  " + escape_fstab_field(target) + "  " + fs_type + "  " + entry_options + "  0  2\n";
}

bool append_fstab_entry(const std::string& entry, const std::string& path) {
  const FstabLock lock;
  if (!lock) return false;
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = fstat(fd, &info) == 0;
  std::string text = entry;
  if (ok && info.st_size > 0) {
    char last = '\n';
    ok = ::pread(fd, &last, 1, info.st_size - 1) == 1;
    if (last != '\n') text.insert(text.begin(), '\n');
  }
  if (ok) {
    ok = write_all(fd, text) && fsync(fd) == 0;
    // Whatever of the entry got in must not stay behind as a broken last line.
    if (!ok && ftruncate(fd, info.st_size) == 0) fsync(fd);
  }
  ok = (::close(fd) == 0) && ok;
  return ok;
}

bool names_device(const std::string& source_field, const DeviceNames& device) {
  // As libmount reads a source: escapes first, then a tag it knows; anything else is a path.
  const std::string source = unescape_fstab_field(source_field);
  char* tag = nullptr;
  char* value = nullptr;
  if (blkid_parse_tag_string(source.c_str(), &tag, &value) == 0) {
    const std::unique_ptr<char, decltype(&std::free)> owned_tag(tag, &std::free), owned_value(value, &std::free);
    const std::string name = tag, text = value;
    for (const auto& t : tags_of_device)
      if (name == t.tag) return !text.empty() && text == device.*t.value;
    if (name == "ID") return same_file("/dev/disk/by-id/" + text, device.node);
  }
  return names_path_of(source, device);
}

bool is_line_of(const std::string& line, const DeviceNames& device, const std::string& mount_point) {
  const auto fields = fstab_fields(line);
  if (fields.empty()) return false;
  if (names_device(fields[0], device)) return true;
  return !mount_point.empty() && fields.size() > 1 && same_mount_path(unescape_fstab_field(fields[1]), mount_point);
}

bool lists_device(const std::string& content, const DeviceNames& device) {
  std::size_t start = 0;
  while (start < content.size()) {
    auto end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    const auto fields = fstab_fields(content.substr(start, end - start));
    if (!fields.empty() && names_device(fields[0], device)) return true;
    start = end + 1;
  }
  return false;
}

bool device_in_fstab(const DeviceNames& device, const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string content;
  const bool read = read_all(fd, content);
  ::close(fd);
  return read && lists_device(content, device);
}

KeptLines without_lines_of(const std::string& content, const DeviceNames& device,
                           const std::string& mount_point) {
  KeptLines kept;
  std::size_t start = 0;
  while (start < content.size()) {
    auto end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    const std::string line = content.substr(start, end - start);
    if (is_line_of(line, device, mount_point)) {
      ++kept.dropped;
      kept.dropped_lines.push_back(line);
    } else {
      kept.content += line;
      kept.content += '\n';
    }
    start = end + 1;
  }
  return kept;
}

std::optional<int> remove_fstab_lines(const DeviceNames& device, const std::string& mount_point,
                                      const std::string& path, std::vector<std::string>* removed) {
  const FstabLock lock;
  if (!lock) return std::nullopt;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return 0;
    return std::nullopt;
  }
  struct stat info {};
  std::string content;
  const bool read = fstat(fd, &info) == 0 && read_all(fd, content);
  ::close(fd);
  if (!read) return std::nullopt;
  // A symbolic link stays: the file it leads to is the one replaced.
  const std::string real = resolved(path);
  remove_left_temp_files(real);
  const KeptLines kept = without_lines_of(content, device, mount_point);
  if (kept.dropped == 0) return 0;
  if (!replace_file(real, kept.content, info)) return std::nullopt;
  if (removed) *removed = kept.dropped_lines;
  return kept.dropped;
}

LineEdit replace_fstab_line(const std::string& line, const std::optional<std::string>& replacement,
                            const std::string& path) {
  if (replacement && replacement->find_first_of(std::string("\n\0", 2)) != std::string::npos) return LineEdit::refused;
  const FstabLock lock;
  if (!lock) return LineEdit::failed;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? LineEdit::not_found : LineEdit::failed;
  struct stat info {};
  std::string content;
  const bool read = fstat(fd, &info) == 0 && read_all(fd, content);
  ::close(fd);
  if (!read) return LineEdit::failed;
  for (std::size_t start = 0; start < content.size();) {
    std::size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    if (content.compare(start, end - start, line) == 0) {
      std::string changed = content.substr(0, start);
      if (replacement) changed += *replacement + content.substr(end);
      else changed += content.substr(end < content.size() ? end + 1 : end);
      const std::string real = resolved(path);
      remove_left_temp_files(real);
      return replace_file(real, changed, info) ? LineEdit::done : LineEdit::failed;
    }
    start = end + 1;
  }
  return LineEdit::not_found;
}

}  // namespace kelvari
