#include "support/atspi_client.hpp"

#include <fcntl.h>
#include <glibmm/main.h>
#include <glibmm/miscutils.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>

#include "core/process.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

extern char** environ;

namespace kelvari::test {

namespace {

const std::string reader_script = std::string(KELVARI_SOURCE_DIR) + "/tests/support/atspi_reader.py";

std::string python() {
  const std::string found = Glib::find_program_in_path("python3");
  return found.empty() ? "python3" : found;
}

// Starts the client with its standard output on a pipe (non-blocking on our side) and its
// standard input from /dev/null; its standard error is ours.
pid_t spawn_reader(const std::vector<std::string>& arguments, int& output) {
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  std::vector<std::string> argv_strings{python(), "-u", reader_script};
  argv_strings.insert(argv_strings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& argument : argv_strings) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  const int failed = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_ends[1]);
  if (failed != 0) {
    close(pipe_ends[0]);
    throw std::runtime_error("cannot start the AT-SPI client: " + std::string(std::strerror(failed)));
  }
  fcntl(pipe_ends[0], F_SETFL, fcntl(pipe_ends[0], F_GETFL) | O_NONBLOCK);
  output = pipe_ends[0];
  return child;
}

// GTK 4.18 leaks the list of a widget's actions every time a client reads its number of actions
// (the NActions property of the Action interface, which every screen reader reads): a list of
// strings and the strings, allocated in the toolkit's action muxer. The toolkit is built without
// frame pointers, so no suppression can tell these from the program's own leaks. The leak check
// is therefore made right before a client starts reading, instead of at the process's exit; the
// other checks of AddressSanitizer stay on. No effect outside the sanitizer build.
void check_leaks_before_reading() {
#if defined(__SANITIZE_ADDRESS__)
  __lsan_do_leak_check();
#endif
}

// One turn of the main loop, so that the toolkit answers the client's questions while we wait
// for it: it sleeps until a question comes (the toolkit's bus connection wakes it), the client's
// output fd has something, or 20 ms have passed. A nap in fixed steps instead made every one of
// the client's thousands of questions wait for the next step.
void turn(int fd = -1) {
  auto context = Glib::MainContext::get_default();
  auto timer = Glib::signal_timeout().connect([] { return false; }, 20);
  sigc::connection watch;
  if (fd >= 0)
    watch = Glib::signal_io().connect([](Glib::IOCondition) { return false; }, fd,
                                      Glib::IOCondition::IO_IN | Glib::IOCondition::IO_HUP | Glib::IOCondition::IO_ERR);
  context->iteration(true);
  watch.disconnect();
  timer.disconnect();
}

// Reads what is there; true at the end of the stream.
bool drain(int fd, std::string& into) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return true;
    if (errno == EINTR) continue;
    return false;  // EAGAIN: nothing more for now
  }
}

int exit_status(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

// Waits for the child, turning the main loop: it may be waiting for an answer from us. Killed
// when it takes longer than limit.
int reap(pid_t child, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool killed = false;
  for (;;) {
    int raw = 0;
    const pid_t done = waitpid(child, &raw, WNOHANG);
    if (done == child) return exit_status(raw);
    if (done < 0 && errno != EINTR) return -1;
    if (!killed && std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      killed = true;
    }
    turn();
  }
}

// A small reader for the client's JSON lines: one flat object whose values are strings, true or
// false, or arrays of strings.
class JsonLine {
 public:
  explicit JsonLine(const std::string& text) : text_(text) {}

  struct Fields {
    std::map<std::string, std::string> values;  // true and false as "true" and "false"
    std::map<std::string, std::vector<std::string>> lists;
    std::string value(const std::string& key) const {
      const auto found = values.find(key);
      return found == values.end() ? std::string() : found->second;
    }
    std::vector<std::string> list(const std::string& key) const {
      const auto found = lists.find(key);
      return found == lists.end() ? std::vector<std::string>() : found->second;
    }
  };

  Fields fields() {
    Fields fields;
    expect('{');
    bool first = true;
    while (!peek('}')) {
      if (!first) expect(',');
      first = false;
      const std::string key = string();
      expect(':');
      if (peek('[')) {
        std::vector<std::string> values;
        expect('[');
        while (!peek(']')) {
          if (!values.empty()) expect(',');
          values.push_back(string());
        }
        expect(']');
        fields.lists[key] = std::move(values);
      } else if (literal("true")) {
        fields.values[key] = "true";
      } else if (literal("false")) {
        fields.values[key] = "false";
      } else {
        fields.values[key] = string();
      }
    }
    expect('}');
    return fields;
  }

 private:
  bool literal(const char* word) {
    skip_space();
    const std::size_t length = std::strlen(word);
    if (text_.compare(at_, length, word) != 0) return false;
    at_ += length;
    return true;
  }
  void skip_space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r')) ++at_;
  }
  bool peek(char c) {
    skip_space();
    return at_ < text_.size() && text_[at_] == c;
  }
  void expect(char c) {
    if (!peek(c)) fail(std::string("expected '") + c + "'");
    ++at_;
  }
  [[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("AT-SPI client line: " + what + " at " + std::to_string(at_) + ": " + text_);
  }
  void append_utf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  unsigned hex4() {
    if (at_ + 4 > text_.size()) fail("short \\u escape");
    const unsigned code = static_cast<unsigned>(std::stoul(text_.substr(at_, 4), nullptr, 16));
    at_ += 4;
    return code;
  }
  std::string string() {
    expect('"');
    std::string out;
    while (at_ < text_.size() && text_[at_] != '"') {
      const char c = text_[at_++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) fail("escape at the end");
      const char e = text_[at_++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          unsigned code = hex4();
          // A character beyond the first plane comes as a surrogate pair.
          if (code >= 0xD800 && code < 0xDC00 && text_.compare(at_, 2, "\\u") == 0) {
            at_ += 2;
            const unsigned low = hex4();
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, code);
          break;
        }
        default: out += e;  // \" \\ \/
      }
    }
    expect('"');
    return out;
  }

  const std::string& text_;
  std::size_t at_ = 0;
};

}  // namespace

bool have_accessibility_bus() {
  const char* toolkit = std::getenv("GTK_A11Y");
  if (!toolkit || std::string(toolkit) != "atspi" || !std::getenv("AT_SPI_BUS_ADDRESS")) return false;
  static const bool bindings = run_quietly({python(), "-c", "import gi; gi.require_version('Atspi', '2.0')"}).ok();
  return bindings;
}

AtspiReader::AtspiReader(pid_t pid, std::chrono::seconds limit) {
  check_leaks_before_reading();
  child_ = spawn_reader({"walk", std::to_string(pid), std::to_string(limit.count())}, output_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!ready_) {
    read_output();
    if (status_ >= 0 || std::chrono::steady_clock::now() > deadline) {
      stop();
      throw std::runtime_error("the AT-SPI client did not find process " + std::to_string(pid) + " on the bus");
    }
    turn(output_);
  }
}

AtspiReader::~AtspiReader() { stop(); }

void AtspiReader::read_output() {
  if (output_ < 0) return;
  const bool ended = drain(output_, pending_);
  for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
    const std::string line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    if (line == "ready") ready_ = true;
    else if (line.rfind("walk ", 0) == 0) walks_ = std::atoi(line.c_str() + 5);
  }
  if (ended) {
    close(output_);
    output_ = -1;
    status_ = reap(child_, std::chrono::seconds(5));
  }
}

void AtspiReader::wait_for_walks(int walks, std::chrono::seconds limit) {
  const int goal = walks_ + walks;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (walks_ < goal) {
    read_output();
    if (status_ >= 0) throw std::runtime_error("the AT-SPI client ended early, status " + std::to_string(status_));
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("the AT-SPI client did not walk the tree " + std::to_string(walks) + " times in time");
    turn(output_);
  }
}

int AtspiReader::stop() {
  if (status_ >= 0 || child_ < 0) return status_;
  kill(child_, SIGTERM);
  status_ = reap(child_, std::chrono::seconds(60));
  if (output_ >= 0) {
    drain(output_, pending_);
    close(output_);
    output_ = -1;
  }
  return status_;
}

AccessibleControl parse_accessible_control(const std::string& json_line) {
  const JsonLine::Fields fields = JsonLine(json_line).fields();
  AccessibleControl control;
  control.window = fields.value("window");
  control.window_role = fields.value("window_role");
  control.role = fields.value("role");
  control.name = fields.value("name");
  control.label = fields.value("label");
  control.states = fields.list("states");
  return control;
}

namespace {

// Runs the client once with these arguments to its end and returns the lines it printed.
// Throws when it fails.
std::vector<std::string> client_lines(const std::vector<std::string>& arguments) {
  check_leaks_before_reading();
  int output = -1;
  const pid_t child = spawn_reader(arguments, output);
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!drain(output, text)) {
    if (std::chrono::steady_clock::now() > deadline) kill(child, SIGKILL);
    turn(output);
  }
  close(output);
  const int status = reap(child, std::chrono::seconds(120));
  if (status != 0) throw std::runtime_error("the AT-SPI client failed, status " + std::to_string(status));
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    if (end > start) lines.push_back(text.substr(start, end - start));
  return lines;
}

}  // namespace

std::vector<AccessibleControl> accessible_controls(pid_t pid) {
  std::vector<AccessibleControl> controls;
  for (const std::string& line : client_lines({"names", std::to_string(pid)}))
    controls.push_back(parse_accessible_control(line));
  return controls;
}

std::optional<AccessibleControl> showing_control(const std::string& window, const std::string& name,
                                                 std::chrono::seconds wait, pid_t pid) {
  const std::vector<std::string> lines =
      client_lines({"find", std::to_string(pid), window, name, std::to_string(wait.count())});
  if (lines.size() != 1) throw std::runtime_error("the AT-SPI client said " + std::to_string(lines.size()) + " lines");
  const JsonLine::Fields fields = JsonLine(lines.front()).fields();
  if (fields.value("found") != "true") return std::nullopt;
  AccessibleControl control;
  control.window = window;
  control.name = name;
  control.role = fields.value("role");
  control.states = fields.list("states");
  return control;
}

PerformedAction perform_action(const std::string& window, const std::string& name, const std::string& action,
                               pid_t pid) {
  const std::vector<std::string> lines = client_lines({"act", std::to_string(pid), window, name, action});
  if (lines.size() != 1) throw std::runtime_error("the AT-SPI client said " + std::to_string(lines.size()) + " lines");
  const JsonLine::Fields fields = JsonLine(lines.front()).fields();
  PerformedAction performed;
  performed.found = fields.value("found") == "true";
  performed.role = fields.value("role");
  performed.actions = fields.list("actions");
  performed.states = fields.list("states");
  performed.done = fields.value("done") == "true";
  return performed;
}

}  // namespace kelvari::test
