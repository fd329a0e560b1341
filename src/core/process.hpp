// The one way the program starts another program: an argument list, never a shell, so a label,
// a directory or an image path reaches the tool as one argument exactly as it stands and nothing
// in it is ever read as a command. Standard input is /dev/null (a tool that still asks a
// question gets its answer at once instead of waiting for ever); standard output and standard
// error are each captured, passed on to ours, both, or dropped; a line callback follows a tool's
// progress as it prints it. Safe on any thread: the child is started with posix_spawn, which
// copies none of the toolkit's large memory.
#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/texts.hpp"

namespace kelvari {

class StepLog;

// A program and its arguments: argv[0] is its path, or its name looked up in PATH.
using Argv = std::vector<std::string>;

// Where one of the child's output streams goes.
enum class Output {
  capture,           // kept in the result
  pass,              // to the program's own stream, not kept
  discard,           // /dev/null
  capture_and_pass,  // kept and echoed to ours, so a terminal shows what the tool said
};

enum class Stream { out, err };

struct RunOptions {
  Output out = Output::capture;
  Output err = Output::capture_and_pass;
  // Called on the calling thread with every line of a captured stream as soon as it ends in a
  // line feed or a carriage return (the progress lines of dd and shred end in "\r"), without
  // that byte; a last unended line comes when the stream closes.
  std::function<void(Stream, std::string_view)> on_line;
  // NAME=value pairs set for the child beside the program's own environment. Every child runs with
  // LC_ALL=C.UTF-8 unless this sets LC_ALL: its messages are read, and must not follow the user's
  // language.
  std::vector<std::string> environment;
  // When a stop is requested the child is asked to end (SIGTERM), and killed a few seconds
  // later if it has not.
  std::stop_token stop;
  // When given, the run is recorded there as one step titled `step` (see step_log.hpp): the
  // command, its times and status, and the last lines of both streams, also of a stream that is
  // passed on or dropped. Its ok is the status 0; the caller may read the status otherwise.
  StepLog* log = nullptr;
  Text step;
};

struct RunResult {
  // The exit status; 128 + the signal's number for a program ended by a signal; -1 when it could
  // not be started, with start_error the reason (ENOENT for a program that is not there).
  int status = -1;
  int start_error = 0;
  std::string out;  // what it wrote to a captured standard output
  std::string err;  // the last 64 KiB of what it wrote to a captured standard error
  bool stopped = false;  // ended because a stop was requested

  bool ok() const { return status == 0; }
  bool started() const { return start_error == 0 && status != -1; }
};

RunResult run_program(const Argv& argv, const RunOptions& options = {});

// The same with both streams dropped: only the status counts.
RunResult run_quietly(const Argv& argv);

// The last `count` non-empty lines of a tool's message, joined by line feeds; a message is cut to
// what a user can read in an alert.
std::string last_lines(std::string_view text, int count = 3);

// The argument list as a person would type it, each word quoted where the shell would need it:
// for messages and logs only, never to be run.
std::string shown_command(const Argv& argv);

}  // namespace kelvari
