// Running a command while keeping what it says on its standard error stream: the text still
// reaches the program's own standard error (so a terminal shows it as before), and the caller
// gets it back to explain a failure or to follow a tool's progress lines. Safe to call from a
// worker thread: it forks the shell itself instead of going through system().
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

struct ProgramOutput {
  // As Outcome's; -1 when the program could not be started, with start_error the reason (ENOENT
  // for a program that is not there).
  int status = -1;
  int start_error = 0;
  std::string output;  // everything it wrote to its standard output

  bool ok() const { return status == 0; }
};

// Runs a program directly, without a shell: argv[0] is its path, or its name looked up in PATH,
// the rest its arguments, each handed over as it stands. Its standard input is /dev/null; its
// standard error goes to ours, or with quiet to /dev/null. Safe to call from a worker thread.
// Starting it costs little even beside the toolkit's large memory (posix_spawn copies none of
// it), which counts where a list of devices runs one program for each.
ProgramOutput run_program(const std::vector<std::string>& argv, bool quiet = false);

// The last `count` non-empty lines of a tool's message, joined by line feeds; a message is cut to
// what a user can read in an alert.
std::string last_lines(std::string_view text, int count = 3);

}  // namespace kelvari
