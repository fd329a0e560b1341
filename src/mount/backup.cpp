// The fstab backup: a byte-for-byte copy of /etc/fstab named after the local time, made only
// when the user asks for it with the header bar's button.
#include "mount/backup.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <sstream>

#include "core/file_io.hpp"
#include "core/lines.hpp"
#include "mount/backup_texts.hpp"

namespace kelvari {

std::string get_timestamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  std::ostringstream text;
  // The fields are zero-padded to a fixed width: seven minutes and nine seconds past two in the
  // afternoon ends the name in 140709.
  text << std::put_time(&local, "%Y%m%d_%H%M%S");
  return text.str();
}

std::string backup_path(const std::string& timestamp) { return std::string(fstab_path) + ".backup." + timestamp; }

namespace {

BackupOutcome copy_fstab() {
  BackupOutcome outcome;
  outcome.path = backup_path(get_timestamp());
  // Reads errno when called, so a caller that closes or unlinks something first must put the saved
  // value back.
  auto failed = [&](const std::string& what) {
    outcome.reason = what + ": " + std::strerror(errno);
    return outcome;
  };
  const int in = ::open(fstab_path, O_RDONLY | O_CLOEXEC);
  if (in < 0) return failed(fstab_path);
  struct stat info {};
  // The mask drops the file type and keeps the permission bits: 0100640 becomes 0640. The umask
  // can still clear some of them when the copy is created.
  const mode_t mode = fstat(in, &info) == 0 ? (info.st_mode & 07777) : 0644;
  const int out = ::open(outcome.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (out < 0) {
    const int error = errno;
    ::close(in);
    errno = error;
    return failed(outcome.path);
  }
  std::string content;
  if (!read_all(in, content)) {
    const int error = errno;
    ::close(in);
    ::close(out);
    ::unlink(outcome.path.c_str());
    errno = error;
    return failed(fstab_path);
  }
  ::close(in);
  // Stops at the first step that fails, so errno belongs to that step; fsync makes a late disk
  // error count as a failure.
  bool ok = write_all(out, content) && fsync(out) == 0;
  int error = errno;
  // An error from close counts only when the steps before it succeeded, otherwise their error is
  // kept.
  if (::close(out) != 0 && ok) {
    ok = false;
    error = errno;
  }
  // A partial copy is removed, so that it can't be mistaken for a complete backup.
  if (!ok) {
    ::unlink(outcome.path.c_str());
    errno = error;
    return failed(outcome.path);
  }
  outcome.ok = true;
  outcome.bytes = content.size();
  return outcome;
}

}  // namespace

BackupOutcome make_fstab_backup() {
  StepLog log;
  log.begin(backup_step());
  BackupOutcome outcome = copy_fstab();
  log.finish(outcome.ok, backup_step_meaning(outcome));
  outcome.log = std::move(log);
  return outcome;
}

}  // namespace kelvari
