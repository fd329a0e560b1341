// Reading the program's windows through the accessibility bus, as a screen reader does: the
// AT-SPI client tests/support/atspi_reader.py started as a child process in the same session.
// The tests' windows live in the test process itself, and the toolkit answers the client from
// its main loop, so every wait here turns the default main context.
//
// The bus is there when the test runs under tools/with-display with KELVARI_ATSPI=1 (the gui
// tests do); a test that needs it skips otherwise (KELVARI_REQUIRE_ACCESSIBILITY_BUS).
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kelvari::test {

// Whether the toolkit publishes this process's windows on an accessibility bus that a client
// can reach (GTK_A11Y=atspi and the bus's address known), and the client's Python bindings
// are installed.
bool have_accessibility_bus();

#define KELVARI_REQUIRE_ACCESSIBILITY_BUS()                                                    \
  do {                                                                                         \
    if (!::kelvari::test::have_accessibility_bus())                                            \
      GTEST_SKIP() << "needs the accessibility bus (tools/with-display with KELVARI_ATSPI=1) " \
                      "and python3-gi with gir1.2-atspi-2.0";                                  \
  } while (0)

// A screen reader reading along: from construction until destruction the client walks the
// whole accessible tree of the process pid (every window, every child: name, role, states,
// actions, labels) again and again. The constructor returns once the client has found the
// application on the bus (or throws); the destructor stops the client and waits for it,
// turning the main loop meanwhile.
class AtspiReader {
 public:
  explicit AtspiReader(pid_t pid = getpid(), std::chrono::seconds limit = std::chrono::seconds(900));
  ~AtspiReader();
  AtspiReader(const AtspiReader&) = delete;
  AtspiReader& operator=(const AtspiReader&) = delete;

  // Turns the main loop until the client has begun at least `walks` more whole walks than
  // when called (a walk that began before a change may have seen only part of it). A walk asks
  // of every control of every window; with the sanitizers, on a machine busy with other tests
  // and with other programs' devices in the list, one has taken more than a minute.
  void wait_for_walks(int walks = 2, std::chrono::seconds limit = std::chrono::seconds(300));
  // Whole walks begun so far.
  int walks() const { return walks_; }
  // Stops the client now (the destructor does this too); its exit status, 0 when it ended
  // cleanly.
  int stop();

 private:
  void read_output();
  pid_t child_ = -1;
  int output_ = -1;
  std::string pending_;
  int walks_ = 0;
  bool ready_ = false;
  int status_ = -1;
};

// One control of one window, as the bus carries it.
struct AccessibleControl {
  std::string window;       // the window's accessible name (its title)
  std::string window_role;  // "frame", "dialog", "alert", ...
  std::string role;         // AT-SPI role name: "push button", "check box", "combo box", "text", ...
  std::string name;         // the accessible name a screen reader says
  std::string label;        // the text of the widgets that label it, or its own text
  std::vector<std::string> states;
};

// Every control of every window of the process pid (buttons, toggle and check buttons, menu
// items, combo boxes, entries; labels in dialogs), window by window in tree order. Throws when
// the client fails.
std::vector<AccessibleControl> accessible_controls(pid_t pid = getpid());

// What came of a screen reader's activation of a control.
struct PerformedAction {
  bool found = false;  // a control of that name was in that window
  std::string role;
  std::vector<std::string> actions;  // the names of the actions it offers
  std::vector<std::string> states;   // as it was found, before the action
  bool done = false;                 // it offers the action and the program said it was done
};

// Performs the action named action (the Action interface's "click", as Orca does for a button)
// on the first control in tree order that a screen reader calls name (its accessible name, or
// else the text of the widgets that label it), in the window of the
// process pid whose accessible name (its title) is window. The main loop turns meanwhile, so
// the program answers. Throws when the client fails.
PerformedAction perform_action(const std::string& window, const std::string& name,
                               const std::string& action = "click", pid_t pid = getpid());

// The control that a screen reader calls name (its accessible name, or else its labels' text) in
// the window named window, once it shows: the client reads the window again and again, for up
// to `wait`, while the main loop turns. nullopt when none showed in that time.
std::optional<AccessibleControl> showing_control(const std::string& window, const std::string& name,
                                                 std::chrono::seconds wait = std::chrono::seconds(0),
                                                 pid_t pid = getpid());

// One line of the client's names mode, read back (exposed for the client's own tests).
AccessibleControl parse_accessible_control(const std::string& json_line);

}  // namespace kelvari::test
