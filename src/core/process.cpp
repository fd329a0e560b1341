#include "core/process.hpp"

#include <fcntl.h>
#include <glibmm/shell.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>

#include "core/step_log.hpp"

extern char** environ;

namespace kelvari {

namespace {

// Bounds both the error text that is returned and a single unfinished line.
constexpr std::size_t kept_bytes = 64 * 1024;

// A write may take only part of the data, so the rest is tried again. Any error but an
// interruption drops what is left, and the caller goes on reading the child's output.
void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t done = ::write(fd, data, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += done;
    size -= static_cast<std::size_t>(done);
  }
}

// Waits for the child: its exit status, 128 + the signal's number when a signal ended it, -1
// when it cannot be waited for.
int exit_status_of(pid_t pid) {
  int wait_status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid, &wait_status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited != pid) return -1;
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

bool captured(Output output) { return output == Output::capture || output == Output::capture_and_pass; }

// The program's environment with the given NAME=value pairs in place of the same names; of two
// pairs of one name, the later counts.
std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
  std::vector<std::string> result;
  auto name_of = [](const std::string& pair) { return pair.substr(0, pair.find('=')); };
  const auto given = [&](const std::string& pair, std::size_t from) {
    for (std::size_t i = from; i < extra.size(); ++i)
      if (name_of(extra[i]) == name_of(pair)) return true;
    return false;
  };
  for (char** entry = environ; entry && *entry; ++entry)
    if (!given(*entry, 0)) result.push_back(*entry);
  for (std::size_t i = 0; i < extra.size(); ++i)
    if (!given(extra[i], i + 1)) result.push_back(extra[i]);
  return result;
}

std::vector<char*> pointers_to(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (auto& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

// One stream being read: what is kept (nothing for a stream read only for the step log) and the
// line not ended yet.
struct Reader {
  Stream stream;
  int fd = -1;
  bool echo = false;
  std::string* kept = nullptr;
  bool keep_tail_only = false;
  std::string pending;
};

void take(Reader& reader, const char* data, std::size_t size, const RunOptions& options, OutputTail* tail) {
  if (reader.echo) write_all(reader.stream == Stream::out ? STDOUT_FILENO : STDERR_FILENO, data, size);
  if (tail) tail->add(std::string_view(data, size));
  if (!reader.kept) return;
  reader.kept->append(data, size);
  if (reader.keep_tail_only && reader.kept->size() > 2 * kept_bytes)
    reader.kept->erase(0, reader.kept->size() - kept_bytes);
  if (!options.on_line) return;
  for (std::size_t i = 0; i < size; ++i) {
    const char c = data[i];
    if (c == '\n' || c == '\r') {
      options.on_line(reader.stream, reader.pending);
      reader.pending.clear();
    } else if (reader.pending.size() < kept_bytes) {
      reader.pending += c;
    }
  }
}

}  // namespace

namespace {

RunResult run_unlogged(const Argv& argv, const RunOptions& options, OutputTail* tail);

}  // namespace

RunResult run_program(const Argv& argv, const RunOptions& options) {
  if (!options.log) return run_unlogged(argv, options, nullptr);
  OutputTail tail(StepLog::output_lines);
  const auto started = std::chrono::system_clock::now();
  const auto began = std::chrono::steady_clock::now();
  RunResult result = run_unlogged(argv, options, &tail);
  Step step = program_step(argv, result, started, std::chrono::steady_clock::now() - began, tail);
  step.title = options.step;
  options.log->add(std::move(step));
  return result;
}

namespace {

RunResult run_unlogged(const Argv& argv, const RunOptions& options, OutputTail* tail) {
  RunResult result;
  if (argv.empty()) {
    result.start_error = EINVAL;
    return result;
  }
  // A logged run reads every stream, also one that is passed on or dropped.
  const auto read = [tail](Output output) { return captured(output) || tail; };
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  auto close_pipes = [&] {
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
      if (fd >= 0) ::close(fd);
  };
  if ((read(options.out) && ::pipe2(out_pipe, O_CLOEXEC) != 0) ||
      (read(options.err) && ::pipe2(err_pipe, O_CLOEXEC) != 0)) {
    result.start_error = errno;
    close_pipes();
    return result;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  auto route = [&](Output output, int pipe_end, int target) {
    if (read(output)) posix_spawn_file_actions_adddup2(&actions, pipe_end, target);
    else if (output == Output::discard) posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_WRONLY, 0);
  };
  route(options.out, out_pipe[1], STDOUT_FILENO);
  route(options.err, err_pipe[1], STDERR_FILENO);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // The program's own descriptors are all close-on-exec; those a library left open go too.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif
  std::vector<std::string> words(argv.begin(), argv.end());
  // The tools speak the C locale (in UTF-8, so labels and paths pass whole): what the program reads
  // from their words must not depend on the user's language, and the language list the program
  // sets for its own texts (LANGUAGE) must not reach them. A caller may set another LC_ALL.
  std::vector<std::string> extra{"LC_ALL=C.UTF-8"};
  extra.insert(extra.end(), options.environment.begin(), options.environment.end());
  std::vector<std::string> environment = environment_with(extra);
  std::vector<char*> argv_pointers = pointers_to(words);
  std::vector<char*> env_pointers = pointers_to(environment);

  // What the program printed so far comes before what the tool prints.
  std::cout.flush();
  std::fflush(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv_pointers[0], &actions, nullptr, argv_pointers.data(), env_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  for (int* end : {&out_pipe[1], &err_pipe[1]}) {
    if (*end >= 0) ::close(*end);
    *end = -1;
  }
  if (spawned != 0) {
    result.start_error = spawned;
    close_pipes();
    return result;
  }

  std::vector<Reader> readers;
  const auto echoed = [](Output output) { return output == Output::capture_and_pass || output == Output::pass; };
  if (out_pipe[0] >= 0)
    readers.push_back({Stream::out, out_pipe[0], echoed(options.out), captured(options.out) ? &result.out : nullptr, false, {}});
  if (err_pipe[0] >= 0)
    readers.push_back({Stream::err, err_pipe[0], echoed(options.err), captured(options.err) ? &result.err : nullptr, true, {}});

  using clock = std::chrono::steady_clock;
  std::optional<clock::time_point> kill_at;
  auto ask_to_stop = [&] {
    if (kill_at || !options.stop.stop_requested()) return;
    result.stopped = true;
    ::kill(pid, SIGTERM);
    kill_at = clock::now() + std::chrono::seconds(3);
  };
  auto kill_if_late = [&] {
    if (kill_at && clock::now() >= *kill_at) {
      ::kill(pid, SIGKILL);
      kill_at = clock::time_point::max();
    }
  };

  char buffer[8192];
  for (;;) {
    std::vector<pollfd> watched;
    for (const auto& reader : readers)
      if (reader.fd >= 0) watched.push_back({reader.fd, POLLIN, 0});
    if (watched.empty()) break;
    // A stop is looked at between reads; a child that prints nothing is still asked in time.
    const int ready = ::poll(watched.data(), watched.size(), options.stop.stop_possible() ? 100 : -1);
    ask_to_stop();
    kill_if_late();
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    for (auto& reader : readers) {
      if (reader.fd < 0) continue;
      bool readable = false;
      for (const auto& entry : watched)
        if (entry.fd == reader.fd && entry.revents) readable = true;
      if (!readable) continue;
      const ssize_t got = ::read(reader.fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ::close(reader.fd);
        reader.fd = -1;
        if (options.on_line && !reader.pending.empty()) options.on_line(reader.stream, reader.pending);
        reader.pending.clear();
        continue;
      }
      take(reader, buffer, static_cast<std::size_t>(got), options, tail);
    }
  }
  // Streams closed, or none captured: what is left is the wait for the exit, still stoppable.
  // The process's own descriptor turns readable the moment it exits; a program usually closes
  // its streams just before, so a wait in fixed steps would add a step to nearly every run.
  if (options.stop.stop_possible()) {
    const int exit_fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    for (int step_ms = 1;;) {
      int wait_status = 0;
      const pid_t done = ::waitpid(pid, &wait_status, WNOHANG);
      if (done == pid) {
        result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status)
                        : WIFSIGNALED(wait_status) ? 128 + WTERMSIG(wait_status)
                                                   : -1;
        break;
      }
      if (done < 0 && errno != EINTR) break;
      ask_to_stop();
      kill_if_late();
      if (exit_fd >= 0) {
        pollfd exited{exit_fd, POLLIN, 0};
        ::poll(&exited, 1, 100);
      } else {
        ::poll(nullptr, 0, step_ms);
        step_ms = std::min(step_ms * 2, 50);
      }
    }
    if (exit_fd >= 0) ::close(exit_fd);
  } else {
    result.status = exit_status_of(pid);
  }
  if (result.err.size() > kept_bytes) result.err.erase(0, result.err.size() - kept_bytes);
  return result;
}

}  // namespace

RunResult run_quietly(const Argv& argv) {
  RunOptions options;
  options.out = Output::discard;
  options.err = Output::discard;
  return run_program(argv, options);
}

std::string last_lines(std::string_view text, int count) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // Start may equal the size once, which yields an empty last line that is skipped; end + 1 then
  // ends the loop. "a\r\nb \n" gives "a" and "b": the gap inside "\r\n" is empty and the trailing
  // space is trimmed.
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  std::string joined;
  // With five lines and a count of 3, first is 2. The comparison keeps the unsigned subtraction
  // from wrapping when there are fewer lines than asked for.
  const std::size_t first = lines.size() > static_cast<std::size_t>(count) ? lines.size() - count : 0;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (!joined.empty()) joined += '\n';
    joined += lines[i];
  }
  constexpr std::size_t readable = 600;
  if (joined.size() > readable) {
    // The end of the message is kept: of 1000 bytes the first 400 go. Moving cut forward past
    // continuation bytes (10xxxxxx) can only shorten the rest, so at most 600 bytes follow the
    // ellipsis.
    std::size_t cut = joined.size() - readable;
    // Not inside a UTF-8 character.
    while (cut < joined.size() && (static_cast<unsigned char>(joined[cut]) & 0xC0) == 0x80) ++cut;
    joined = "…" + joined.substr(cut);
  }
  return joined;
}

std::string shown_command(const Argv& argv) {
  std::string text;
  for (const auto& word : argv) {
    bool plain = !word.empty();
    for (char c : word)
      plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        std::string_view("_@%+=:,./-").find(c) != std::string_view::npos);
    text += (text.empty() ? "" : " ") + (plain ? word : std::string(Glib::shell_quote(word)));
  }
  return text;
}

}  // namespace kelvari
