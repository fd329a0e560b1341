// Writing and removing /etc/fstab lines without ever leaving a half-changed file behind.
#include "mount/fstab.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "mount/file_io.hpp"

namespace kelvari {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The first two blank-separated fields of a line; fewer when the line has fewer.
std::vector<std::string> leading_fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  while (fields.size() < 2) {
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i == line.size()) break;
    const std::size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// A field as libmount reads it: a backslash and three octal digits stand for that byte. The
// kernel and other programs may spell the same path differently ("#" as itself or "\043"), so
// fields are compared by what they name, not by their spelling.
std::string unescape_field(const std::string& field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && is_octal(field[i + 1]) &&
        is_octal(field[i + 2]) && is_octal(field[i + 3])) {
      out += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

std::string directory_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Puts content in place of the file at path: a new file in the same directory with the given
// mode and owner, flushed to disk, then renamed over path. On any failure the new file is
// removed and path is untouched.
bool replace_file(const std::string& path, const std::string& content, const struct stat& old) {
  std::string temp = path + ".kelvari-XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fchmod(fd, old.st_mode & 07777) == 0 && fchown(fd, old.st_uid, old.st_gid) == 0 &&
            write_all(fd, content) && fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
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

std::string escape_fstab_field(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case ' ': escaped += "\\040"; break;
      case '\t': escaped += "\\011"; break;
      case '\n': escaped += "\\012"; break;
      case '\\': escaped += "\\134"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::string fstab_entry(const std::string& uuid, const std::string& target, const std::string& fs_type) {
  return "UUID=" + uuid + "  " + escape_fstab_field(target) + "  " + fs_type +
         "  defaults,noatime,nofail  0  2\n";
}

bool append_fstab_entry(const std::string& entry, const std::string& path) {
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

bool is_line_of(const std::string& line, const std::string& device, const std::string& mount_point) {
  const auto fields = leading_fields(line);
  if (fields.empty() || fields[0][0] == '#') return false;
  if (unescape_field(fields[0]) == unescape_field(device)) return true;
  return !mount_point.empty() && fields.size() > 1 && unescape_field(fields[1]) == unescape_field(mount_point);
}

KeptLines without_lines_of(const std::string& content, const std::string& device,
                           const std::string& mount_point) {
  KeptLines kept;
  std::size_t start = 0;
  while (start < content.size()) {
    auto end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    const std::string line = content.substr(start, end - start);
    if (is_line_of(line, device, mount_point)) {
      ++kept.dropped;
    } else {
      kept.content += line;
      kept.content += '\n';
    }
    start = end + 1;
  }
  return kept;
}

bool remove_fstab_lines(const std::string& device, const std::string& mount_point, const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  struct stat info {};
  std::string content;
  bool ok = fstat(fd, &info) == 0 && read_all(fd, content);
  ::close(fd);
  if (!ok) return false;
  const KeptLines kept = without_lines_of(content, device, mount_point);
  if (kept.dropped == 0) return true;
  return replace_file(path, kept.content, info);
}

}  // namespace kelvari
