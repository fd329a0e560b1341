/*
 * Sets up the process-wide state the tests run under and offers small file helpers built on it.
 * prepare_process() points environment variables into one scratch directory, and the later helpers
 * reach their files through that same directory or through the variable. GLib messages pass
 * through a log writer that records toolkit warnings and criticals as test failures and then hands
 * them on for printing.
 */
#include "support/environment.hpp"

#include <gtest/gtest.h>

#include <glib.h>
#include <glibmm/miscutils.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string_view>
#include <stdexcept>

#include "core/language.hpp"
#include "core/lines.hpp"

namespace kelvari::test {

namespace {

// Turns true only after both unshare() and the private remount have succeeded, so being root is
// not enough.
bool private_namespace = false;

// The log domains of the toolkit and the libraries under it. A warning or critical from one of
// them is a fault of the program (a widget used after its end, a property set on something not
// yet there) or a fault the program has to work around.
bool toolkit_domain(std::string_view domain) {
  // The dash keeps longer names that merely begin alike out: "Gdk-Pixbuf" matches through "Gdk",
  // but "GtkSourceView" has an S at index 3 and does not match.
  for (std::string_view known : {"Gtk", "Gdk", "Gsk", "GLib", "Pango", "glibmm", "giomm", "gtkmm"}) {
    if (domain == known) return true;
    // GLib-GObject, GLib-GIO, Gdk-Pixbuf and the like.
    if (domain.size() > known.size() && domain.substr(0, known.size()) == known && domain[known.size()] == '-')
      return true;
  }
  return false;
}

GLogWriterOutput check_toolkit_message(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
  // level is a bit mask that can carry further flags such as the fatal one, hence & and not ==.
  if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) {
    std::string domain, message;
    for (gsize i = 0; i < count; ++i) {
      const std::string_view key = fields[i].key;
      // GLib marks a NUL-terminated string with length -1. A field with an explicit length may
      // lack the terminator, and reading it as a C string could run past its end.
      if (fields[i].length >= 0 || !fields[i].value) continue;  // only text fields
      if (key == "GLIB_DOMAIN") domain = static_cast<const char*>(fields[i].value);
      if (key == "MESSAGE") message = static_cast<const char*>(fields[i].value);
    }
    if (toolkit_domain(domain)) {
      ADD_FAILURE() << domain << ((level & G_LOG_LEVEL_WARNING) ? "-WARNING: " : "-CRITICAL: ") << message;
    }
  }
  return g_log_writer_default(level, fields, count, data);
}

struct ScratchDir {
  std::string path;
  ScratchDir() {
    // mkdtemp() writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/kelvari-test.XXXXXX";
    if (!mkdtemp(name)) throw std::runtime_error("cannot make a scratch directory in /tmp");
    path = name;
  }
  ~ScratchDir() {
    // Without the error_code, remove_all() could throw out of the destructor and terminate the
    // process.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// The directory is made on the first call and removed by static destruction at a normal exit. If
// making it throws, the next call tries again.
ScratchDir& scratch() {
  static ScratchDir dir;
  return dir;
}

}  // namespace

void prepare_process() {
  setenv("LC_ALL", "C.UTF-8", 1);
  // Before anything logs: only the first writer set counts.
  g_log_set_writer_func(check_toolkit_message, nullptr, nullptr);
  // Copied into a string first, because the setenv() below may invalidate the pointer getenv()
  // returned.
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/sbin:/usr/bin:/sbin:/bin";
  setenv("PATH", (std::string(KELVARI_SOURCE_DIR) + "/tests/xbps:" + path).c_str(), 1);
  setenv("XBPS_STANDIN_STATE", (scratch_dir() + "/xbps-installed").c_str(), 1);
  setenv("BLKID_FILE", (scratch_dir() + "/blkid.tab").c_str(), 1);
  set_language(german);  // as the program starts

  if (running_as_root()) {
    // unshare() has to come first, or the remount would change the machine's own namespace. The
    // copied mounts may still be shared with the parent, so everything below / is made private to
    // stop later mounts from propagating out. A failure leaves the flag false and the process
    // running.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      std::cerr << "cannot make a private mount namespace; system tests will be skipped\n";
    } else {
      private_namespace = true;
    }
  }
}

bool running_as_root() { return geteuid() == 0; }

bool have_tool(const std::string& tool) { return !Glib::find_program_in_path(tool).empty(); }

bool in_private_mount_namespace() { return private_namespace; }

const std::string& scratch_dir() { return scratch().path; }

std::string make_scratch_dir(const std::string& prefix) {
  std::string pattern = scratch_dir() + "/" + prefix + ".XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make " + pattern);
  return pattern;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // Flushing here brings a failed open or a full disk to light; the destructor would drop the
  // error silently.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

bool file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

void age_blkid_cache() {
  const char* file = std::getenv("BLKID_FILE");
  if (!file) return;
  // Each quoted time becomes one second after the epoch: TIME="1700000000.5" turns into
  // TIME="1.0". If the cache file does not exist yet, an empty one is created.
  write_file(file, std::regex_replace(read_file(file), std::regex("TIME=\"[^\"]*\""), "TIME=\"1.0\""));
}

std::string xbps_state_file() { return scratch_dir() + "/xbps-installed"; }

void fail_xbps_install(const std::string& package, int status, const std::string& message,
                       const std::vector<std::string>& options) {
  const std::string failures = xbps_state_file() + ".failures";
  // The last call for a package is the one that counts.
  std::string kept;
  for_each_line(failures, [&](const std::string& line) {
    // The tab belongs to the prefix, so replacing the entry for "gtk4" keeps the one for
    // "gtk4-devel".
    if (line.rfind(package + "\t", 0) != 0) kept += line + "\n";
    return true;
  });
  // Fields are joined by tabs without escaping, so none may hold a tab or a raw newline. Package
  // "foo", status 1, message "full" and option "asks=key" give foo, 1, full and asks=key on one
  // line.
  std::string line = package + "\t" + std::to_string(status) + "\t" + message;
  for (const auto& option : options) line += "\t" + option;
  write_file(failures, kept + line + "\n");
}

std::string xbps_install_stdin() {
  std::string source = read_file(xbps_state_file() + ".stdin");
  if (!source.empty() && source.back() == '\n') source.pop_back();
  return source;
}

}  // namespace kelvari::test
