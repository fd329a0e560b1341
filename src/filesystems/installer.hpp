// Makes sure the user-space tools of a filesystem are installed, through XBPS, before the
// program mounts or creates that filesystem. An installation counts as done only when
// xbps-install exits with 0, XBPS then lists the package as installed (not merely unpacked)
// and the filesystem's program is found on PATH: XBPS's exit statuses are errno values mixed
// with its download library's codes, and it exits with 0 after a question it could not ask or
// says "installed successfully." of a transaction that then failed. A caller stops before it
// erases or mounts anything unless the result is ok().
#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/process.hpp"
#include "core/step_log.hpp"

namespace kelvari {

// xbps-query -p state PKG: prints "installed" or "unpacked" for a package in the package
// database and nothing (exit status 2) for one that is not. The query before and after an
// installation both use it.
Argv package_state_command(const std::string& package);
// xbps-install -Sy PKG: synchronises the repository index first, so that a stale index does not
// make a package look missing, and answers the question whether to continue. It runs with
// standard input from /dev/null, so a question -y does not answer (a repository key to import)
// is answered "no" at once instead of waiting for ever. With `again`, -Syf: installs a package
// that XBPS left unpacked, or whose program is missing, once more.
Argv package_install_command(const std::string& package, bool again = false);

// Why an installation did not end with the tools there. The first group is read from XBPS's
// own lines; a status alone is read as the errno value it is, which for some is two causes.
enum class InstallCause {
  none,                  // installed, or nothing had to be
  not_started,           // xbps-install could not be started
  cancelled,             // a stop was requested
  // From XBPS's lines:
  key_not_imported,      // a repository's signing key must first be imported
  read_only,             // the root filesystem is read-only
  database_unlockable,   // the package database could not be locked
  server_unreachable,    // the index could not be fetched from the repository's server
  index_unreadable,      // a repository's index is corrupt or unreadable
  xbps_outdated,         // XBPS itself must be updated first
  download_failed,       // a package or its signature could not be downloaded (HTTP 404)
  disk_full,             // not enough space left
  file_conflict,         // a file of the package belongs to another package
  package_conflict,      // the package conflicts with an installed one
  missing_dependency,    // a dependency is in no repository
  missing_library,       // a shared library it needs is in no package
  checksum_failed,       // a package failed its checksum
  not_found,             // the package is in no repository
  aborted,               // XBPS asked whether to continue and, answered nothing, aborted
  // From the status alone:
  no_repository,         // exit 1 with nothing said: no usable repository
  permission_denied,     // 13
  outdated_or_download,  // 16: XBPS must be updated, or a download was not found
  conflict_or_download,  // 17: a file conflict, or a download failure
  failed,                // any other status, explained by the number only
  // After an exit status of 0:
  left_unpacked,         // the package is in the database, but only unpacked
  not_installed,         // the package is not in the database
  program_missing,       // the package is installed, its program is not on PATH
};

// What an installation did, as facts; the words for them come from install_failure_text when
// they are shown, in the language of that moment.
struct InstallResult {
  std::string package;       // the filesystem's package; empty for a type outside the table
  bool ran_install = false;  // xbps-install was started
  int status = 0;            // its exit status (0 also when nothing had to be installed)
  std::string message;       // the last lines XBPS wrote (standard error, else standard output)
  InstallCause cause = InstallCause::none;
  std::string program;       // the program that must be on PATH afterwards
  bool again = false;        // installed again with -f: it was found unpacked or without its program
  bool waited_for_database = false;  // XBPS waited for another XBPS's lock on its database
  // Every query and installation it ran, with what the installer read from each, and the look
  // for the program on PATH.
  StepLog log;

  bool ok() const { return cause == InstallCause::none && status == 0; }
};

// What the installer is doing, for a progress window.
enum class InstallProgress {
  installing,            // xbps-install runs
  waiting_for_database,  // it waits for another XBPS to let go of the package database
};

using InstallProgressSlot = std::function<void(InstallProgress)>;

// Makes sure `package` is installed and `program` is found on PATH: queries the package's state,
// installs it when it is missing (again, with -f, when it is unpacked or its program is
// missing) and queries once more after an exit status of 0. on_progress, when given, is called
// on the calling thread when xbps-install starts, when it begins to wait for the package
// database, and when it goes on after the wait. A requested stop ends the running XBPS program
// and counts as not installed. There is no time limit: a download may take long, and another
// XBPS may hold the database for as long as it needs. Safe on a worker thread; XBPS's output is
// kept and echoed to ours, and every run is recorded in the result's log with what it meant.
InstallResult install_package(const std::string& package, const std::string& program,
                              const InstallProgressSlot& on_progress = {}, std::stop_token stop = {});

// install_package for the filesystem type (as libblkid names it), with the package and the
// mkfs program of its row in the filesystem table. A type outside the table runs nothing and
// counts as done.
InstallResult install_fs_tool(const std::string& fstype, const InstallProgressSlot& on_progress = {},
                              std::stop_token stop = {});

// Interface thread, in the current language. The progress window's line while the installer
// works: "Installiere Werkzeuge (PKG)…", or "Warte auf die Paketdatenbank…" while XBPS waits.
std::string install_progress_text(InstallProgress progress, std::string_view package);
// What an exit status of xbps-install means read as an errno value, where it has a meaning of
// its own ("" otherwise).
std::string install_status_meaning(int status);
// The whole explanation of a failed installation for an alert: the package, the status and
// its cause, what to do where the user can do something (a key to import, the repositories to
// check), and the last lines XBPS wrote.
std::string install_failure_text(const InstallResult& result);

}  // namespace kelvari
