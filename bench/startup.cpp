// How long Kelvari takes from its start to a visible main window, against a bare gtkmm window
// that makes the same libblkid scan (bench_bare_window), with N loop devices of its own attached
// (1, 8 and 32 unless told otherwise), every fourth one mounted. Both programs are started in
// turn, each as a new process, and timed from the fork to the moment the X server maps their
// first window; medians of several starts. The blkid cache is aged before every start, as it is
// for a user who has not just run a scan.
//
// Needs root (Kelvari refuses anyone else; loop devices) and a display:
//   tools/dev shell tools/with-display build/dev/bench/bench_startup [ROUNDS [N...]]
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/environment.hpp"
#include "support/loop_device.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Starts the program in a process group of its own and returns the milliseconds until a window
// of it is mapped (menus and tooltips, which bypass the window manager, do not count), or a
// negative number when none came within 30 s. The program and all it started are ended then.
double time_to_window(Display* display, const std::string& program) {
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, True);  // nothing of an earlier start is counted

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char> path(program.begin(), program.end());
  path.push_back('\0');
  char* argv[] = {path.data(), nullptr};
  pid_t pid = -1;
  const auto start = Clock::now();
  const int spawned = posix_spawn(&pid, path.data(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return -1;

  double elapsed = -1;
  pollfd connection{ConnectionNumber(display), POLLIN, 0};
  while (elapsed < 0 && Clock::now() - start < std::chrono::seconds(30)) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && !event.xmap.override_redirect) {
        elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        break;
      }
    }
    if (elapsed < 0) poll(&connection, 1, 100);
  }
  kill(-pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kelvari;
  if (!test::running_as_root()) {
    std::fprintf(stderr, "bench_startup: needs root (Kelvari runs only as root); run it in tools/dev shell\n");
    return 2;
  }
  test::prepare_process();
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "bench_startup: needs a display; run it under tools/with-display\n");
    return 2;
  }
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  std::vector<std::size_t> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(static_cast<std::size_t>(std::strtoul(argv[i], nullptr, 10)));
  if (sizes.empty()) sizes = {1, 8, 32};
  const std::string kelvari_program = KELVARI_PROGRAM;
  const std::string bare_program = BENCH_BARE_WINDOW;

  std::vector<std::unique_ptr<test::LoopDevice>> loops;
  std::printf("start to visible window, medians of %d starts each, in ms\n\n", rounds);
  std::printf("%7s | %8s %8s | %6s\n", "devices", "Kelvari", "bare", "ratio");
  for (const std::size_t n : sizes) {
    while (loops.size() < n) {
      loops.push_back(std::make_unique<test::LoopDevice>(16, "ext4", "BENCH" + std::to_string(loops.size())));
      // Every fourth one mounted, so that rows show how full their filesystem is.
      if (loops.size() % 4 == 0) loops.back()->mount_at(test::make_scratch_dir("bench"));
    }
    // One start of each first, so that both find the new devices in the blkid cache.
    time_to_window(display, kelvari_program);
    time_to_window(display, bare_program);
    std::vector<double> kelvari, bare;
    for (int i = 0; i < rounds; ++i) {
      test::age_blkid_cache();
      kelvari.push_back(time_to_window(display, kelvari_program));
      test::age_blkid_cache();
      bare.push_back(time_to_window(display, bare_program));
    }
    if (std::count(kelvari.begin(), kelvari.end(), -1.0) || std::count(bare.begin(), bare.end(), -1.0)) {
      std::fprintf(stderr, "bench_startup: a window did not appear within 30 s\n");
      return 1;
    }
    std::printf("%7zu | %8.1f %8.1f | %6.2f\n", n, median(kelvari), median(bare), median(kelvari) / median(bare));
  }
  std::printf("\nKelvari: the program as built; bare: one label per device of the same scan\n");
  XCloseDisplay(display);
  loops.clear();
  return 0;
}
