/*
 * Brings a package and the program it supplies onto the system by running XBPS's command-line
 * tools, and judges the outcome from three sources: the words XBPS prints, its exit status, and
 * the package database, asked before and after. install_package drives this: a first query decides
 * whether to install at all, the output of xbps-install is read line by line as it arrives, and a
 * second query has the last word when the exit status is 0. A cause found in the words outranks
 * one read from the status, since some statuses stand for two causes. Queries, the installation
 * and searches of PATH each leave a step in the result's log, and the code that judges a run
 * completes its step while that is still the last one. Results carry causes as enum values; the
 * functions at the end turn them into sentences when they are shown.
 */
#include "filesystems/installer.hpp"

#include <glibmm/miscutils.h>

#include <iterator>
#include <optional>
#include <utility>

#include "core/texts.hpp"
#include "filesystems/filesystems.hpp"

namespace kelvari {

namespace {

using Cause = InstallCause;

// XBPS's own words for what stopped it, the deeper causes first: an index that could not be
// fetched also leaves the package "not found", and "Transaction failed!" follows many of them
// (it is no clue of its own: with nothing else said it belongs to the status).
struct Clue {
  Cause cause;
  // Searched for as a plain, case-sensitive substring anywhere in a line, so it must match XBPS's
  // spelling exactly.
  std::string_view words;
};
// The position in this table is the priority: when several clues turn up in one run, the one
// nearest the top wins, whatever order XBPS printed them in. A new row therefore goes above the
// clues that are mere consequences of it. "Aborting!" stands last, so it is reported only when no
// other clue was seen, and install_package relies on that.
constexpr Clue clues[] = {
    {Cause::key_not_imported, "import this public key"},
    {Cause::key_not_imported, "Failed to import pubkey"},
    {Cause::read_only, "Read-only file system"},
    {Cause::database_unlockable, "failed to lock package database"},
    {Cause::server_unreachable, "[reposync] failed to fetch"},
    {Cause::index_unreadable, "failed to open repodata"},
    {Cause::xbps_outdated, "package must be updated"},
    {Cause::download_failed, "failed to download"},
    {Cause::disk_full, "insufficient disk space"},
    {Cause::disk_full, "No space left on device"},
    {Cause::file_conflict, "already installed by package"},
    {Cause::package_conflict, "CONFLICT:"},
    {Cause::package_conflict, "conflicting packages"},
    {Cause::missing_dependency, "MISSING:"},
    {Cause::missing_library, "unresolvable shlib"},
    {Cause::permission_denied, "Permission denied"},
    {Cause::checksum_failed, "failed to checksum"},
    {Cause::not_found, "not found in repository pool"},
    {Cause::aborted, "Aborting!"},
};

// XBPS's warning while another XBPS holds the database; it goes on by itself once it is free.
constexpr std::string_view database_wait = "package database locked";

// What an xbps-install run said, read line by line as it comes.
class Lines {
 public:
  // Takes lines from both streams, since a clue counts wherever it is printed; the stream matters
  // only for noticing whether standard error said anything.
  void add(Stream stream, std::string_view line) {
    // A line of nothing but spaces and tabs does not count as speech, so a run that printed only
    // blank lines on standard error still reads as silent.
    if (stream == Stream::err && line.find_first_not_of(" \t") != std::string_view::npos) said_on_err_ = true;
    // Only rows above the best one so far are tried, so best_ can only fall. If "not found in
    // repository pool" has set it to 17, a later "[reposync] failed to fetch" lowers it to 4, and
    // from then on only rows 0 to 3 are looked for.
    for (std::size_t i = 0; i < std::size(clues) && i < best_; ++i)
      if (line.find(clues[i].words) != std::string_view::npos) best_ = i;
    // "Package `x' already installed." ends with 0; "already installed by package" is a conflict.
    if (line.find("already installed") != std::string_view::npos &&
        line.find("already installed by package") == std::string_view::npos)
      already_installed_ = true;
  }
  // Empty when no line held a clue, which lets the caller fall back on the exit status with
  // value_or.
  std::optional<Cause> cause() const {
    if (best_ == std::size(clues)) return std::nullopt;
    return clues[best_].cause;
  }
  // Nothing at all on standard error: XBPS's way of ending with no usable repository.
  bool silent() const { return !said_on_err_; }
  bool already_installed() const { return already_installed_; }

 private:
  // Index of the highest-priority clue seen; the table's size, one past its last row, means none
  // yet and also makes the first line search the whole table.
  std::size_t best_ = std::size(clues);
  bool said_on_err_ = false;
  bool already_installed_ = false;
};

// An exit status read as the errno value (or download code) XBPS made it from.
Cause cause_of_status(int status, bool silent) {
  // The fallback when XBPS's words gave no clue. It never returns Cause::none, not even for 0, so
  // a caller must settle success before asking.
  switch (status) {
    case 1:  // EPERM, and XBPS's plain "failed"
      // Status 1 alone tells little, so the silence decides: with nothing on standard error it
      // means no usable repository, which has its own advice, and otherwise it stays a plain
      // failure.
      return silent ? Cause::no_repository : Cause::failed;
    case 2:  // ENOENT
      return Cause::not_found;
    case 3:  // the download library: the server did not answer
      return Cause::server_unreachable;
    case 8:  // ENOEXEC
      return Cause::missing_library;
    case 11:  // EAGAIN
      return Cause::package_conflict;
    case 13:  // EACCES
      return Cause::permission_denied;
    case 16:  // EBUSY, and the download library's "not found"
      // One number with two origins, and nothing here to tell them apart, so the cause names both
      // and its text offers both explanations. The same holds for 17 below.
      return Cause::outdated_or_download;
    case 17:  // EEXIST, and a download library's code
      return Cause::conflict_or_download;
    case 19:  // ENODEV
      return Cause::missing_dependency;
    case 28:  // ENOSPC
      return Cause::disk_full;
    case 30:  // EROFS
      return Cause::read_only;
    default:
      return Cause::failed;
  }
}

// What the package database says of a package. `unknown` is kept apart from `absent` because the
// first ends install_package as cancelled, while the second starts an installation.
enum class PackageState { absent, unpacked, installed, unknown };

// The stop is tested first: a stopped query has given no answer, and reading its failure as
// `absent` would go on to install after the user cancelled. Any other failed query counts as
// `absent`, as does an output whose last line is neither of the two known words.
PackageState state_said(const RunResult& result) {
  if (result.stopped) return PackageState::unknown;
  if (!result.ok()) return PackageState::absent;
  const std::string said = last_lines(result.out, 1);
  if (said == "installed") return PackageState::installed;
  if (said == "unpacked") return PackageState::unpacked;
  return PackageState::absent;
}

// The package's state in XBPS's database, recorded with what it means; `unknown` when the query
// was stopped.
PackageState package_state(const std::string& package, const std::stop_token& stop, StepLog& log) {
  // The output is captured, not passed on: it is an answer for state_said rather than something to
  // read.
  RunOptions query;
  query.out = Output::capture;
  query.stop = stop;
  query.log = &log;
  // The lambda owns a copy of the name, because the log may ask for the text long after this call
  // has returned, in the language then chosen.
  query.step = [package] { return tr("Paketstatus abfragen: " + package, "Query the package's state: " + package); };
  const RunResult result = run_program(package_state_command(package), query);
  const PackageState state = state_said(result);
  // run_program has recorded its step in the log given to it, so last() is this query as long as
  // nothing else is logged in between.
  Step& step = log.last();
  // xbps-query says 2 of a package it does not have: an answer, not a failure.
  step.ok = state != PackageState::unknown && (result.ok() || result.status == 2);
  // Captures the judgement as plain values, not the step or the run, so the text can still be made
  // once the log has been copied or moved with its result.
  step.meaning = [state, answered = step.ok] {
    switch (state) {
      case PackageState::installed:
        return tr("installiert", "installed");
      case PackageState::unpacked:
        return tr("nur entpackt, nicht fertig installiert", "unpacked only, not fully installed");
      case PackageState::unknown:
        return tr("abgebrochen", "cancelled");
      case PackageState::absent:
        break;
    }
    // A query that failed with a status other than 2 is treated as `absent` by the installer, but
    // the record does not claim "not installed" for it; the meaning stays empty and the step is
    // marked as failed.
    return answered ? tr("nicht installiert", "not installed") : std::string();
  };
  return state;
}

// Whether the program is found on PATH, recorded as a step.
bool on_path(const std::string& program, StepLog& log) {
  // A step of its own although no program runs: begin opens it and finish closes it with the
  // verdict, so the two must stay paired on every way through.
  log.begin([program] { return tr("Programm suchen: " + program, "Look for the program: " + program); });
  const std::string path = Glib::find_program_in_path(program);
  log.finish(!path.empty(), [path] {
    return path.empty() ? tr("nicht im PATH gefunden", "not found on PATH") : tr("gefunden: ", "found: ") + path;
  });
  return !path.empty();
}

// Gives a fragment without a capital or a full stop, because the callers set it after a colon,
// inside brackets or behind another clause. It is empty where the status number says all there is
// to say. `program` is used only for program_missing; callers that cannot have that cause may pass
// an empty one.
std::string cause_text(Cause cause, bool waited_for_database, const std::string& program) {
  switch (cause) {
    case Cause::none:
    case Cause::failed:
      return {};
    case Cause::not_started:
      return tr("xbps-install konnte nicht gestartet werden", "xbps-install could not be started");
    case Cause::cancelled:
      return waited_for_database
                 ? tr("die Installation wurde abgebrochen, während XBPS auf seine Paketdatenbank wartete",
                      "the installation was cancelled while XBPS waited for its package database")
                 : tr("die Installation wurde abgebrochen", "the installation was cancelled");
    case Cause::key_not_imported:
      return tr("der Signaturschlüssel einer Paketquelle ist noch nicht importiert",
                "the signing key of a repository has not been imported yet");
    case Cause::read_only:
      return tr("das Wurzeldateisystem ist nur lesbar eingehängt", "the root filesystem is mounted read-only");
    case Cause::database_unlockable:
      return tr("die Paketdatenbank konnte nicht gesperrt werden", "the package database could not be locked");
    case Cause::server_unreachable:
      return tr("der Server einer Paketquelle ist nicht erreichbar", "the server of a repository cannot be reached");
    case Cause::index_unreadable:
      return tr("der Index einer Paketquelle ist beschädigt oder nicht lesbar",
                "the index of a repository is damaged or cannot be read");
    case Cause::xbps_outdated:
      return tr("zuerst muss die Paketverwaltung aktualisiert werden, mit: xbps-install -u xbps",
                "the package manager must be updated first, with: xbps-install -u xbps");
    case Cause::download_failed:
      return tr("das Paket oder seine Signatur konnte nicht heruntergeladen werden",
                "the package or its signature could not be downloaded");
    case Cause::disk_full:
      return tr("nicht genug freier Speicherplatz", "not enough free disk space");
    case Cause::file_conflict:
      return tr("eine Datei des Pakets gehört schon einem anderen Paket",
                "a file of the package already belongs to another package");
    case Cause::package_conflict:
      return tr("Konflikt mit installierten Paketen", "conflicts with installed packages");
    case Cause::missing_dependency:
      return tr("eine Abhängigkeit fehlt in den Paketquellen", "a dependency is missing from the repositories");
    case Cause::missing_library:
      return tr("eine benötigte Programmbibliothek fehlt in den Paketquellen",
                "a shared library it needs is missing from the repositories");
    case Cause::checksum_failed:
      return tr("die Prüfsumme eines Pakets stimmt nicht", "a package failed its checksum");
    case Cause::not_found:
      return tr("nicht in den Paketquellen gefunden", "not found in the repositories");
    case Cause::aborted:
      return tr("XBPS hat nachgefragt und ohne Antwort abgebrochen",
                "XBPS asked for confirmation and, given no answer, aborted");
    case Cause::no_repository:
      return tr("keine nutzbare Paketquelle gefunden", "no usable repository was found");
    case Cause::permission_denied:
      return tr("keine Berechtigung", "permission denied");
    case Cause::outdated_or_download:
      return tr("zuerst muss die Paketverwaltung aktualisiert werden (xbps-install -u xbps), oder ein Paket "
                "fehlt auf dem Server",
                "the package manager must be updated first (xbps-install -u xbps), or a package is missing on "
                "the server");
    case Cause::conflict_or_download:
      return tr("eine Datei des Pakets gehört schon einem anderen Paket, oder das Herunterladen ist fehlgeschlagen",
                "a file of the package already belongs to another package, or a download failed");
    case Cause::left_unpacked:
      return tr("XBPS hat es nur entpackt, nicht fertig installiert", "XBPS left it unpacked, not fully installed");
    case Cause::not_installed:
      return tr("XBPS endete ohne Fehler, hat es aber nicht installiert",
                "XBPS ended without an error but did not install it");
    case Cause::program_missing:
      return tr("das Programm " + program + " wurde danach nicht gefunden",
                "the program " + program + " was not found afterwards");
  }
  // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
  // when a new cause is added without a text.
  return {};
}

std::string cause_text(const InstallResult& result) {
  return cause_text(result.cause, result.waited_for_database, result.program);
}

// What the installer read from one xbps-install run, for its step in the record: the cause it
// found in XBPS's words or status, or what XBPS said of a run that did what it was asked.
Text install_meaning(const RunResult& outcome, const Lines& lines, Cause cause, bool waited) {
  // Read out now, because `lines` is a local of install_package and will be gone when the returned
  // text is asked for; the lambda below captures values only.
  const bool already = lines.already_installed();
  return [outcome_ok = outcome.ok(), cause, waited, already] {
    std::string text = waited ? tr("wartete auf die Paketdatenbank, die ein anderes XBPS gesperrt hielt; ",
                                   "waited for the package database, locked by another XBPS; ")
                              : std::string();
    // Leaves out the prefix about waiting, since the text for a cancelled run already has a form
    // that mentions the wait.
    if (cause == Cause::cancelled) return cause_text(cause, waited, {});
    if (cause != Cause::none) return text + cause_text(cause, waited, {});
    if (!outcome_ok) return text;
    return text + (already ? tr("war schon installiert", "already installed") : tr("installiert", "installed"));
  };
}

// What the user can do about it, where there is something to do.
std::string advice_text(Cause cause) {
  // Kept apart from cause_text because advice is made of whole sentences shown as a paragraph of
  // their own. Causes without a row give an empty string, and install_failure_text then adds no
  // paragraph.
  switch (cause) {
    case Cause::key_not_imported:
      return tr("XBPS fragt, ob es den Schlüssel importieren soll, und Kelvari beantwortet diese Frage nicht. "
                "Führen Sie einmal in einem Terminal xbps-install -S aus und antworten Sie mit Ja, nachdem Sie "
                "den angezeigten Fingerabdruck geprüft haben.",
                "XBPS asks whether to import the key, and Kelvari does not answer that question. Run "
                "xbps-install -S once in a terminal and answer yes after checking the fingerprint it shows.");
    case Cause::no_repository:
      return tr("XBPS hat nichts dazu gesagt. Prüfen Sie die Paketquellen in /etc/xbps.d und führen Sie in einem "
                "Terminal xbps-install -S aus, um zu sehen, was XBPS meldet.",
                "XBPS said nothing about it. Check the repositories in /etc/xbps.d and run xbps-install -S in a "
                "terminal to see what XBPS reports.");
    case Cause::index_unreadable:
      return tr("Führen Sie in einem Terminal xbps-install -S aus, um den Index neu zu laden.",
                "Run xbps-install -S in a terminal to fetch the index again.");
    case Cause::server_unreachable:
      return tr("Prüfen Sie die Netzwerkverbindung und die Paketquellen in /etc/xbps.d.",
                "Check the network connection and the repositories in /etc/xbps.d.");
    case Cause::missing_library:
    case Cause::missing_dependency:
      return tr("Bringen Sie zuerst das System auf den neuesten Stand, mit: xbps-install -Su",
                "Update the system first, with: xbps-install -Su");
    case Cause::left_unpacked:
      return tr("Beim nächsten Versuch wird es noch einmal installiert.", "The next attempt installs it again.");
    default:
      return {};
  }
}

}  // namespace

Argv package_state_command(const std::string& package) { return {"xbps-query", "-p", "state", package}; }

// The only difference is the f in the options, which makes XBPS install a package it already
// lists; without it a package with a missing program would be reported as already installed and
// left as it is.
Argv package_install_command(const std::string& package, bool again) {
  return {"xbps-install", again ? "-Syf" : "-Sy", package};
}

// The order is the contract: query, install if needed, judge the run, query again, look on PATH. A
// return with cause `none` and status 0 is what ok() accepts, so each way out that did not reach
// the goal has to set a cause first.
InstallResult install_package(const std::string& package, const std::string& program,
                              const InstallProgressSlot& on_progress, std::stop_token stop) {
  InstallResult result;
  result.package = package;
  result.program = program;
  // Returns a copy of the result as it stands, so the log of the steps run so far survives a
  // cancellation.
  auto cancelled = [&] {
    result.cause = Cause::cancelled;
    return result;
  };
  // A stop that came before the call leaves an empty log: not even the query is run.
  if (stop.stop_requested()) return cancelled();
  const PackageState before = package_state(package, stop, result.log);
  if (before == PackageState::unknown) return cancelled();
  // The usual quick way out: listed as installed and found on PATH, so the result is ok() with
  // ran_install still false. The && matters, as PATH is searched only for an installed package; a
  // program from elsewhere does not stand in for the package.
  if (before == PackageState::installed && on_path(program, result.log)) return result;
  // True for a package that is unpacked, and for one that is installed but whose program was not
  // found just above; a plain -Sy could leave either unchanged.
  result.again = before != PackageState::absent;

  Lines lines;
  bool waiting = false;
  RunOptions install;
  // Captured for the message and the clues, and passed on so that the output can be followed while
  // a long download runs.
  install.out = Output::capture_and_pass;
  install.err = Output::capture_and_pass;
  install.stop = stop;
  // Captures locals by reference, which holds because run_program returns only after the run has
  // ended, before any of them goes out of scope.
  install.on_line = [&](Stream stream, std::string_view line) {
    lines.add(stream, line);
    const bool waits = line.find(database_wait) != std::string_view::npos;
    // Reports changes only. For the lines "package database locked", the same again, then any
    // other line, on_progress is called twice: waiting_for_database at the first and installing at
    // the third.
    if (waits == waiting) return;
    waiting = waits;
    // Stays true once set, unlike `waiting`, so the texts can still mention the wait after XBPS
    // has gone on.
    result.waited_for_database = result.waited_for_database || waits;
    if (on_progress) on_progress(waits ? InstallProgress::waiting_for_database : InstallProgress::installing);
  };
  install.log = &result.log;
  install.step = [package] { return tr("Paket installieren: " + package, "Install the package: " + package); };
  if (on_progress) on_progress(InstallProgress::installing);
  result.ran_install = true;
  const RunResult outcome = run_program(package_install_command(package, result.again), install);
  result.status = outcome.status;
  // Standard error comes first because failures are explained there; standard output is used only
  // when the other is empty, so an alert still has something to quote.
  result.message = last_lines(outcome.err);
  if (result.message.empty()) result.message = last_lines(outcome.out);
  // What XBPS's words or its status say, before the package database has its say.
  const Cause said = outcome.stopped      ? Cause::cancelled
                     : !outcome.started() ? Cause::not_started
                     : !outcome.ok()      ? lines.cause().value_or(cause_of_status(outcome.status, lines.silent()))
                     : lines.cause() == Cause::aborted ? Cause::aborted
                                                       : Cause::none;
  // Must be taken before the second query below, which adds a step of its own and would make
  // last() mean that one.
  Step& step = result.log.last();
  // Stricter than the exit status: a run that ended with 0 but gave "Aborting!" as its only clue
  // is marked as failed. Other clues beside a status of 0 are ignored here and used only if the
  // package turns out to be absent.
  step.ok = outcome.ok() && said == Cause::none;
  step.meaning = install_meaning(outcome, lines, said, result.waited_for_database);
  // Comes after the step has been completed, so a cancelled run also has its meaning in the
  // record.
  if (outcome.stopped) return cancelled();
  if (!outcome.ok()) {
    // Set only for a failing status. An "Aborting!" that came with 0 is not taken over here,
    // because the database decides: if it lists the package as installed, the result can still be
    // ok().
    result.cause = said;
    return result;
  }

  // An exit status of 0 says only that XBPS did not fail: it also ends so after aborting, and
  // after "already installed" for a package it left unpacked.
  switch (package_state(package, stop, result.log)) {
    // A stop during this query counts as cancelled even though xbps-install has finished, since
    // nothing has confirmed the package.
    case PackageState::unknown:
      return cancelled();
    case PackageState::unpacked:
      result.cause = Cause::left_unpacked;
      // The query itself worked, but its answer is the failure, so the step is turned to failed
      // for whoever reads the record.
      result.log.last().ok = false;
      break;
    case PackageState::absent:
      // Here a clue from the run is worth more than the bare finding: with "CONFLICT:" among the
      // lines the cause is package_conflict, and not_installed is left for a run that gave no
      // hint.
      result.cause = lines.cause().value_or(Cause::not_installed);
      result.log.last().ok = false;
      break;
    case PackageState::installed:
      // The step that on_path records already carries the failure, so only the cause is set here.
      if (!on_path(program, result.log)) result.cause = Cause::program_missing;
      break;
  }
  return result;
}

InstallResult install_fs_tool(const std::string& fstype, const InstallProgressSlot& on_progress,
                              std::stop_token stop) {
  const Filesystem* filesystem = find_filesystem(fstype);
  // A default result has cause `none` and status 0, so it is ok(): a type outside the table does
  // not hold up the caller. Its empty package name is the only sign that nothing was checked.
  if (!filesystem) return {};
  return install_package(std::string(filesystem->package), std::string(filesystem->mkfs), on_progress,
                         std::move(stop));
}

std::string install_progress_text(InstallProgress progress, std::string_view package) {
  // Copied into a string because the pieces are joined with +, which std::string does not offer
  // for a string_view.
  const std::string name(package);
  switch (progress) {
    case InstallProgress::waiting_for_database:
      return tr("Warte auf die Paketdatenbank…", "Waiting for the package database…");
    case InstallProgress::installing:
      break;
  }
  return tr("Installiere Werkzeuge (" + name + ")…", "Installing the tools (" + name + ")…");
}

std::string install_status_meaning(int status) {
  InstallResult by_status;
  by_status.status = status;
  // Passes false for `silent`, as a bare number says nothing about the output. Status 1 therefore
  // gives an empty text, while 28 gives "not enough free disk space".
  by_status.cause = cause_of_status(status, false);
  return cause_text(by_status);
}

std::string install_failure_text(const InstallResult& result) {
  // A result that names no cause is explained by its status alone.
  InstallResult shown = result;
  // Works on the copy, so the caller's result keeps its cause, and both the explanation and the
  // advice below follow from the derived one. Cause `none` with status 13, for instance, is shown
  // as permission_denied.
  if (shown.cause == Cause::none) shown.cause = cause_of_status(shown.status, false);
  const std::string meaning = cause_text(shown);
  std::string text;
  // The number is shown only when it explains something. Status 13 gives "(exit status 13:
  // permission denied)" and an unlisted 5 just "(exit status 5)", whereas left_unpacked, which
  // follows a status of 0, takes the other branch and reads "could not be installed: XBPS left it
  // unpacked, not fully installed." A cancelled run also goes there, as its status comes from
  // being ended.
  if (shown.status > 0 && shown.cause != Cause::cancelled) {
    const std::string status = std::to_string(shown.status) + (meaning.empty() ? "" : ": " + meaning);
    text = tr("Das Paket " + shown.package + " konnte nicht installiert werden (Status " + status + ").",
              "The package " + shown.package + " could not be installed (exit status " + status + ").");
  } else {
    const std::string reason = meaning.empty() ? "." : ": " + meaning + ".";
    text = tr("Das Paket " + shown.package + " konnte nicht installiert werden" + reason,
              "The package " + shown.package + " could not be installed" + reason);
  }
  if (const std::string advice = advice_text(shown.cause); !advice.empty()) text += "\n\n" + advice;
  // XBPS's own words come last and unchanged, after a blank line, so they stay apart from the
  // program's explanation.
  if (!shown.message.empty()) text += "\n\n" + shown.message;
  return text;
}

}  // namespace kelvari
