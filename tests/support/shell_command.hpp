// Shell commands for the tests' own setup and checks (pipes, redirections, a quick mkfs): the
// program itself runs no shell. Every word of a command is quoted here, so a hostile name a test
// uses reaches the tool as one literal argument.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/process.hpp"

namespace kelvari {

// A word ready for the shell: left bare when it holds only characters the shell treats
// literally, otherwise quoted with Glib::shell_quote. An empty word becomes ''.
std::string shell_word(const std::string& word);

class Command {
 public:
  explicit Command(const std::string& program);
  // The program's own argument list, each word quoted.
  explicit Command(const Argv& argv);

  // One literal argument.
  Command& arg(const std::string& word);
  // A literal prefix followed by a fixed glob pattern that the shell expands, for example the
  // partitions of a drive: glob("/dev/sdb", "*") gives /dev/sdb*. The pattern is program text
  // (letters, digits, '*' and '?' only), never data.
  Command& glob(const std::string& literal, std::string_view pattern);

  Command& discard_stdout();  // > /dev/null
  Command& discard_stderr();  // 2>/dev/null
  Command& discard_output();  // >/dev/null 2>&1
  Command& join_stderr();     // 2>&1
  Command& pipe_to(const Command& next);  // | next
  Command& or_else(const Command& next);  // || next

  const std::string& str() const { return text_; }

 private:
  std::string text_;
};

// Runs the command through the shell (system()) and returns its status: 0 means success,
// anything else (including a shell that could not be started) failure.
int run(const Command& command);

// Runs the command through popen() and hands its output to on_line, read in pieces of at most
// buffer_size - 1 bytes as fgets() delivers them (a longer line arrives in several pieces, each
// ending where the buffer did). on_line returns false to stop reading; the rest stays unread.
// Returns false when the command could not be started.
bool read_output(const Command& command, int buffer_size,
                 const std::function<bool(const std::string&)>& on_line);

struct Outcome {
  int status = -1;     // as RunResult's
  std::string errors;  // what it wrote to its standard error (also echoed to ours)
  bool ok() const { return status == 0; }
};

// Runs the command through /bin/sh with the program's runner: standard input from /dev/null,
// standard error echoed and kept, on_line called with each line of it.
Outcome run_capturing(const Command& command, const std::function<void(std::string_view)>& on_line = {});

}  // namespace kelvari
