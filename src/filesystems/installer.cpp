#include "filesystems/installer.hpp"

#include "core/texts.hpp"
#include "core/process.hpp"
#include "filesystems/filesystems.hpp"

namespace kelvari {

namespace {

// xbps-install reports "already installed" with EEXIST; after a failed query that means only
// that the query failed for another reason.
constexpr int already_installed = 17;

}  // namespace

Argv package_query_command(const std::string& package) { return {"xbps-query", "-S", package}; }

Argv package_install_command(const std::string& package) { return {"xbps-install", "-Sy", package}; }

InstallResult install_fs_tool(const std::string& fstype) {
  InstallResult result;
  const Filesystem* filesystem = find_filesystem(fstype);
  if (!filesystem) return result;
  result.package = filesystem->package;
  RunOptions query;
  query.out = Output::discard;
  if (run_program(package_query_command(result.package), query).ok()) return result;
  result.installed = true;
  RunOptions install;
  install.out = Output::pass;
  const RunResult outcome = run_program(package_install_command(result.package), install);
  result.status = outcome.status == already_installed ? 0 : outcome.status;
  if (!result.ok()) result.message = last_lines(outcome.err);
  return result;
}

std::string install_status_meaning(int status) {
  // xbps-install exits with the errno value of what stopped it.
  switch (status) {
    case 2:  // ENOENT
      return tr("nicht in den Paketquellen gefunden", "not found in the repositories");
    case 11:  // EAGAIN
      return tr("Konflikt mit installierten Paketen", "conflicts with installed packages");
    case 16:  // EBUSY
      return tr("zuerst muss die Paketverwaltung aktualisiert werden, mit: xbps-install -u xbps",
                "the package manager must be updated first, with: xbps-install -u xbps");
    case 127:  // the shell's status for a program it cannot find
      return tr("xbps-install wurde nicht gefunden", "xbps-install was not found");
    default:
      return {};
  }
}

std::string install_failure_text(const InstallResult& result) {
  const std::string meaning = install_status_meaning(result.status);
  const std::string status = std::to_string(result.status) + (meaning.empty() ? "" : ": " + meaning);
  std::string text = tr("Das Paket " + result.package + " konnte nicht installiert werden (Status " + status + ").",
                        "The package " + result.package + " could not be installed (exit status " + status + ").");
  if (!result.message.empty()) text += "\n\n" + result.message;
  return text;
}

}  // namespace kelvari
