/*
 * Starts child processes with posix_spawn, reads one of their output streams through a pipe until
 * it ends, then collects the exit status. run_capturing gives a Command to the shell and follows
 * its standard error; run_program starts a program from an argument list and gathers its standard
 * output. Both return a result whose status stays -1 when the pipe or the start fails. last_lines
 * shortens such output to a short message.
 */
#include "core/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <vector>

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

}  // namespace

Outcome run_capturing(const Command& command, const std::function<void(std::string_view)>& on_line) {
  Outcome outcome;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return outcome;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The duplicate on standard error does not inherit close-on-exec, so it survives the start of
  // the shell while both original pipe ends close there.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);

  // What the program printed so far comes before what the tool prints.
  std::cout.flush();
  std::fflush(nullptr);
  const std::string& text = command.str();
  char sh[] = "/bin/sh";
  char dash_c[] = "-c";
  // argv needs writable, zero-terminated text, which the const string of the command does not
  // offer.
  std::vector<char> script(text.begin(), text.end());
  script.push_back('\0');
  char* argv[] = {sh, dash_c, script.data(), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, environ);
  // The write end is closed here as well: while this process held it open, the read loop below
  // would never see the end of the stream.
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    return outcome;
  }

  std::string pending;  // the current line, not yet ended
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    write_all(STDERR_FILENO, buffer, static_cast<std::size_t>(got));
    outcome.errors.append(buffer, static_cast<std::size_t>(got));
    // Cutting only beyond 128 KiB, and then back to 64 KiB, avoids moving the whole text after
    // every read. The cut after the loop brings the result down to the promised size.
    if (outcome.errors.size() > 2 * kept_bytes) outcome.errors.erase(0, outcome.errors.size() - kept_bytes);
    if (!on_line) continue;
    for (ssize_t i = 0; i < got; ++i) {
      const char c = buffer[i];
      // A "\r\n" ending calls on_line twice, the second time with an empty piece. The view points
      // into pending, which is cleared right after, so on_line must copy what it wants to keep.
      if (c == '\n' || c == '\r') {
        on_line(pending);
        pending.clear();
      } else if (pending.size() < kept_bytes) {
        pending += c;
      }
    }
  }
  ::close(pipe_fds[0]);
  // A last line without an ending is still reported.
  if (on_line && !pending.empty()) on_line(pending);
  if (outcome.errors.size() > kept_bytes) outcome.errors.erase(0, outcome.errors.size() - kept_bytes);

  // Waiting comes after the pipe is drained; a child blocked on a full pipe would otherwise never
  // exit.
  outcome.status = exit_status_of(pid);
  return outcome;
}

ProgramOutput run_program(const std::vector<std::string>& argv, bool quiet) {
  ProgramOutput result;
  if (argv.empty()) return result;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    result.start_error = errno;
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  if (quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // The program's own descriptors are all close-on-exec; those a library left open go too.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif
  std::vector<std::vector<char>> words;
  std::vector<char*> pointers;
  // The extra byte is the string's terminating zero. The words own the bytes that pointers refers
  // to, so they have to live until the spawn call returns.
  for (const auto& word : argv) words.emplace_back(word.c_str(), word.c_str() + word.size() + 1);
  for (auto& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    // posix_spawnp returns the error number itself instead of setting errno.
    result.start_error = spawned;
    return result;
  }
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe_fds[0]);
  result.status = exit_status_of(pid);
  return result;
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

}  // namespace kelvari
