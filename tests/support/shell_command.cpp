/*
 * Builds shell command lines piece by piece and runs them. Program names and arguments go through
 * shell_word(), while redirections, pipes and glob patterns are appended bare, so the order of the
 * calls is the order of the text. The finished line goes to system(), to popen() or, through
 * run_program, to /bin/sh.
 */
#include "support/shell_command.hpp"

#include <glibmm/shell.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <vector>

namespace kelvari {

namespace {

// Only ASCII ranges count, so a word with a UTF-8 letter in it is quoted.
bool is_plain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
}

bool is_pattern(std::string_view pattern) {
  if (pattern.empty()) return false;
  for (char c : pattern) {
    if (!(c == '*' || c == '?' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
          (c >= '0' && c <= '9')))
      return false;
  }
  return true;
}

}  // namespace

std::string shell_word(const std::string& word) {
  bool plain = !word.empty();
  for (char c : word) plain = plain && is_plain(c);
  return plain ? word : Glib::shell_quote(word);
}

Command::Command(const std::string& program) : text_(shell_word(program)) {}

// An empty list becomes the command "true", which succeeds without doing anything.
Command::Command(const Argv& argv) : text_(argv.empty() ? std::string("true") : shell_word(argv.front())) {
  for (std::size_t i = 1; i < argv.size(); ++i) arg(argv[i]);
}

Command& Command::arg(const std::string& word) {
  text_ += ' ';
  text_ += shell_word(word);
  return *this;
}

// No space separates the quoted literal from the bare pattern, so the shell reads one word:
// glob("/dev/my disk", "*") gives '/dev/my disk'*.
Command& Command::glob(const std::string& literal, std::string_view pattern) {
  if (!is_pattern(pattern)) std::abort();  // a programming error, not a run-time condition
  text_ += ' ';
  if (!literal.empty()) text_ += shell_word(literal);
  text_ += pattern;
  return *this;
}

Command& Command::discard_stdout() {
  text_ += " > /dev/null";
  return *this;
}

Command& Command::discard_stderr() {
  text_ += " 2>/dev/null";
  return *this;
}

Command& Command::discard_output() {
  text_ += " >/dev/null 2>&1";
  return *this;
}

Command& Command::join_stderr() {
  text_ += " 2>&1";
  return *this;
}

// Later calls on this object extend the joined text, so a discard_stderr() after pipe_to()
// silences the last command only.
Command& Command::pipe_to(const Command& next) {
  text_ += " | " + next.text_;
  return *this;
}

Command& Command::or_else(const Command& next) {
  text_ += " || " + next.text_;
  return *this;
}

// The result is system()'s wait status, not the exit code: a command that exits with 1 gives 256
// on Linux.
int run(const Command& command) {
  // What the program printed so far comes before what the tool prints.
  std::cout.flush();
  std::fflush(nullptr);
  return std::system(command.str().c_str());
}

bool read_output(const Command& command, int buffer_size,
                 const std::function<bool(const std::string&)>& on_line) {
  std::fflush(nullptr);
  FILE* pipe = popen(command.str().c_str(), "r");
  if (!pipe) return false;
  std::vector<char> buffer(static_cast<size_t>(buffer_size));
  while (std::fgets(buffer.data(), buffer_size, pipe)) {
    if (!on_line(buffer.data())) break;
  }
  // pclose() waits for the command to end, even after an early stop. Its status is dropped, so
  // true says nothing about success.
  pclose(pipe);
  return true;
}

Outcome run_capturing(const Command& command, const std::function<void(std::string_view)>& on_line) {
  RunOptions options;
  options.out = Output::pass;
  // An empty on_line is not wrapped, because calling it would throw std::bad_function_call.
  if (on_line)
    options.on_line = [&](Stream stream, std::string_view line) {
      if (stream == Stream::err) on_line(line);
    };
  const RunResult result = run_program({"/bin/sh", "-c", command.str()}, options);
  return {result.status, result.err};
}

}  // namespace kelvari
