// Makes sure the user-space tools of a filesystem are installed, through XBPS, before the
// program mounts or creates that filesystem. The installation's exit status is examined and
// handed back, so that a caller stops before it erases or mounts anything with tools that are
// not there.
#pragma once

#include <string>

#include "core/process.hpp"

namespace kelvari {

// xbps-query -S PKG: succeeds when the package is installed.
Argv package_query_command(const std::string& package);
// xbps-install -Sy PKG: synchronises the repository index first, so that a stale index does not
// make a package look missing, and asks nothing. It runs with standard input from /dev/null, so
// a question it still asks is answered at once instead of waiting for ever.
Argv package_install_command(const std::string& package);

struct InstallResult {
  std::string package;     // the filesystem's package; empty for a type outside the table
  bool installed = false;  // xbps-install ran
  int status = 0;          // its exit status (0 also when nothing had to be installed)
  std::string message;     // the last lines of what it wrote to its standard error

  bool ok() const { return status == 0; }
};

// Queries the package of the filesystem type (as libblkid names it) and installs it when the
// query fails. A type outside the table runs nothing and counts as done. Safe on a worker
// thread; both commands' standard error is kept and echoed to ours.
InstallResult install_fs_tool(const std::string& fstype);

// Interface thread: what an installation's exit status means, where XBPS gives it a meaning of
// its own ("" otherwise); and the whole explanation of a failed installation for an alert:
// package, status, meaning and the last lines xbps-install wrote.
std::string install_status_meaning(int status);
std::string install_failure_text(const InstallResult& result);

}  // namespace kelvari
