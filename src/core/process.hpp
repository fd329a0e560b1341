// Running a command while keeping what it says on its standard error stream: the text still
// reaches the program's own standard error (so a terminal shows it as before), and the caller
// gets it back to explain a failure or to follow a tool's progress lines. Safe to call from a
// worker thread: it forks the shell itself instead of going through system().
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/command.hpp"

namespace kelvari {

struct Outcome {
  // The exit status; 128 + the signal's number for a command killed by a signal; -1 when the
  // shell could not be started.
  int status = -1;
  // Everything the command wrote to its standard error (its last 64 KiB when it wrote more).
  std::string errors;

  bool ok() const { return status == 0; }
};

// Runs the command through /bin/sh with its standard input from /dev/null. Its standard output
// goes where ours goes; its standard error is echoed to ours and kept. on_line, when given, is
// called on the calling thread with each piece of standard error as soon as it ends in a line
// feed or a carriage return (progress lines of dd and shred end in "\r"), without that byte.
Outcome run_capturing(const Command& command,
                      const std::function<void(std::string_view)>& on_line = {});

// The last `count` non-empty lines of a tool's message, joined by line feeds; a message is cut to
// what a user can read in an alert.
std::string last_lines(std::string_view text, int count = 3);

}  // namespace kelvari
