// Starting the real program a second time, with and without a session bus: the second start
// ends at once and the first window comes to the front; there is never a second window.
// Without a window manager on the virtual display, the X server's stacking order of the root's
// children says which window is in front.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "support/environment.hpp"
#include "support/gui.hpp"

// Xlib's macros (None, Bool, Status) would clash with the toolkit's headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kelvari::test {
namespace {

// The program, started with the test's environment, optionally without the session bus.
class Program {
 public:
  explicit Program(bool session_bus) {
    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable) {
      const std::string text = *variable;
      if (session_bus || text.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) != 0) variables.push_back(text);
    }
    std::vector<char*> envp;
    for (auto& text : variables) envp.push_back(text.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(KELVARI_PROGRAM), nullptr};
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      execve(KELVARI_PROGRAM, argv, envp.data());
      _exit(127);
    }
  }
  ~Program() {
    if (running()) kill(pid_, SIGTERM);
    wait_for_exit(std::chrono::seconds(10));
    if (running()) kill(pid_, SIGKILL);
    if (running()) waitpid(pid_, nullptr, 0);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t pid() const { return pid_; }
  bool running() const { return status_ < 0; }
  // The exit status, or -1 while it runs; 128 + the signal for one that was killed.
  int wait_for_exit(std::chrono::seconds timeout) {
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    while (running() && std::chrono::steady_clock::now() < give_up) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_)
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// A connection of its own to the display the toolkit uses.
::Display* x_display() {
  static ::Display* display = XOpenDisplay(nullptr);
  return display;
}

// The viewable top-level windows, bottom to top. Tooltips and menus are override-redirect
// windows of their own, which a window manager would not manage either; they are left out.
std::vector<::Window> stacking() {
  ::Window root = 0, parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  std::vector<::Window> windows;
  if (!XQueryTree(x_display(), DefaultRootWindow(x_display()), &root, &parent, &children, &count)) return windows;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(x_display(), children[i], &attributes) && attributes.map_state == IsViewable &&
        !attributes.override_redirect)
      windows.push_back(children[i]);
  }
  if (children) XFree(children);
  return windows;
}

long owner_pid(::Window window) {
  const Atom property = XInternAtom(x_display(), "_NET_WM_PID", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, left = 0;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(x_display(), window, property, 0, 1, False, XA_CARDINAL, &type, &format, &items, &left,
                         &data) == Success &&
      data && items == 1 && format == 32)
    pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  if (data) XFree(data);
  return pid;
}

// The windows' titles, for a failure message.
std::string titles(const std::vector<::Window>& windows) {
  std::string text;
  for (const ::Window window : windows) {
    char* name = nullptr;
    XFetchName(x_display(), window, &name);
    text += std::string(text.empty() ? "" : ", ") + "\"" + (name ? name : "") + "\"";
    if (name) XFree(name);
  }
  return text;
}

// The windows of one process, bottom to top.
std::vector<::Window> windows_of(pid_t pid) {
  std::vector<::Window> found;
  for (const ::Window window : stacking())
    if (owner_pid(window) == pid) found.push_back(window);
  return found;
}

// True when `upper` is above `lower` in the stacking order.
bool above(::Window upper, ::Window lower) {
  bool seen_lower = false;
  for (const ::Window window : stacking()) {
    if (window == lower) seen_lower = true;
    if (window == upper) return seen_lower;
  }
  return false;
}

class SecondStart : public testing::TestWithParam<bool> {};

TEST_P(SecondStart, RaisesTheFirstWindowAndEnds) {
  KELVARI_REQUIRE_ROOT();
  if (!gui_init()) GTEST_SKIP() << "needs a display (Xvfb)";
  if (!x_display()) GTEST_SKIP() << "needs an X display (Xvfb)";
  // The program keeps its lock and socket under /run; a /run of this test's own keeps a program
  // that another test or a user runs out of the way.
  ASSERT_EQ(mount("tmpfs", "/run", "tmpfs", 0, "mode=0755"), 0);

  const bool session_bus = GetParam();
  Program first(session_bus);
  ASSERT_TRUE(run_until([&] { return windows_of(first.pid()).size() == 1; }, 60000)) << "the first window did not open";
  const ::Window shown = windows_of(first.pid()).front();

  // Another window in front of the program's, as when the user has gone on to something else.
  auto cover = std::make_unique<Gtk::Window>();
  cover->set_title("In front");
  cover->set_default_size(300, 200);
  cover->present();
  ASSERT_TRUE(run_until([&] { return windows_of(getpid()).size() == 1; })) << "the cover did not open";
  const ::Window cover_window = windows_of(getpid()).front();
  ASSERT_TRUE(run_until([&] { return above(cover_window, shown); })) << "the cover did not come to the front";

  Program second(session_bus);
  EXPECT_EQ(second.wait_for_exit(std::chrono::seconds(30)), 0);
  EXPECT_TRUE(run_until([&] { return above(shown, cover_window); }, 10000)) << "the first window was not raised";
  EXPECT_TRUE(first.running());
  EXPECT_EQ(windows_of(first.pid()), std::vector<::Window>{shown}) << titles(windows_of(first.pid()));
  EXPECT_TRUE(windows_of(second.pid()).empty());

  cover->destroy();
  cover.reset();
  run_until_idle();
  umount2("/run", MNT_DETACH);
}

INSTANTIATE_TEST_SUITE_P(Buses, SecondStart, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "WithSessionBus" : "WithoutSessionBus";
                         });

}  // namespace
}  // namespace kelvari::test
