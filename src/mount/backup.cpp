// The fstab backup: a byte-for-byte copy of /etc/fstab named after the local time, made only
// when the user asks for it with the header bar's button.
#include "mount/backup.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <iomanip>
#include <sstream>

#include "core/lines.hpp"
#include "core/file_io.hpp"

namespace kelvari {

std::string get_timestamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  std::ostringstream text;
  text << std::put_time(&local, "%Y%m%d_%H%M%S");
  return text.str();
}

std::string backup_path(const std::string& timestamp) { return std::string(fstab_path) + ".backup." + timestamp; }

bool backup_fstab() {
  const std::string target = backup_path(get_timestamp());
  const int in = ::open(fstab_path, O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat info {};
  const mode_t mode = fstat(in, &info) == 0 ? (info.st_mode & 07777) : 0644;
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (out < 0) {
    ::close(in);
    return false;
  }
  std::string content;
  bool ok = read_all(in, content) && write_all(out, content) && fsync(out) == 0;
  ok = (::close(out) == 0) && ok;
  ::close(in);
  if (!ok) ::unlink(target.c_str());
  return ok;
}

}  // namespace kelvari
