// What every test process gets before its tests run, and small facts the tests ask about.
#pragma once

#include <string>
#include <vector>

namespace kelvari::test {

// Called once by the test main(), before any thread exists: sets LC_ALL=C.UTF-8, puts the XBPS
// stand-in first on PATH with a state file of this process, points libblkid at a cache file of
// this process and, when running as root, unshares the mount namespace so that mounts and
// /etc/fstab changes stay inside this process. It also has every warning and critical that the
// toolkit, GLib or their C++ bindings log fail the test that runs (the message is printed as
// before); the window tests make criticals fatal besides (G_DEBUG=fatal-criticals), so that the
// program stops where it went wrong.
void prepare_process();

bool running_as_root();
// True once prepare_process() has given the process a mount namespace of its own.
bool in_private_mount_namespace();

// A scratch directory of this process (under /tmp), removed when the process ends.
const std::string& scratch_dir();
// A new, empty directory inside scratch_dir() whose name starts with prefix.
std::string make_scratch_dir(const std::string& prefix);

// Whole file as a string; empty when it cannot be read.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);
bool file_exists(const std::string& path);

// Backdates every entry of this process's blkid cache file, so that libblkid checks each device
// again on the next scan instead of trusting entries younger than two seconds, as it does for
// a user whose next rebuild comes later than that.
void age_blkid_cache();

// The state file of the XBPS stand-in for this process (packages it counts as installed).
std::string xbps_state_file();
// Makes the stand-in's installation of package print message (printf %b: "\\n" for a new line)
// on its standard error and exit with status, installing nothing, or what the options
// ("stdout=TEXT", "leaves=unpacked", "asks=key", ...: tests/xbps/xbps-install) say. A later call
// for the same package replaces the earlier one.
void fail_xbps_install(const std::string& package, int status, const std::string& message,
                       const std::vector<std::string>& options = {});
// Where the stand-in's last installation had its standard input from ("/dev/null", a pipe or
// terminal, ...); empty when it never ran.
std::string xbps_install_stdin();

// Whether the tool is found on PATH.
bool have_tool(const std::string& tool);

// Skips the calling test, naming the tool, unless the tool is found on PATH.
#define KELVARI_REQUIRE_TOOL(tool)                                                     \
  do {                                                                                 \
    const std::string kelvari_required_tool_ = (tool);                                 \
    if (!::kelvari::test::have_tool(kelvari_required_tool_))                           \
      GTEST_SKIP() << "needs " << kelvari_required_tool_ << ", which is not installed"; \
  } while (0)

// Skips the calling test with a reason unless running as root in a private namespace.
#define KELVARI_REQUIRE_ROOT()                                                          \
  do {                                                                                  \
    if (!::kelvari::test::running_as_root() ||                                          \
        !::kelvari::test::in_private_mount_namespace())                                 \
      GTEST_SKIP() << "needs root and a private mount namespace (run it in tools/dev)"; \
  } while (0)

}  // namespace kelvari::test
