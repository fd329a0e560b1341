// What a job did, step by step, kept for the user: every program it ran (the argument list, when
// it started, how long it took, its exit status, what the program made of it, and the last lines
// it printed) and every step that ran no program (a copy, a read-back, an fstab rewrite, with
// what it did). Every result window shows the record under "Details", to read, copy and save; a
// user asking for help sends it. The record holds facts and texts made when shown, so a
// language switch shows it in the new language.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/process.hpp"
#include "core/texts.hpp"

namespace kelvari {

struct Step {
  Text title;    // what the step is for ("Create the filesystem"); none: the program's name
  Argv command;  // the program and its arguments; empty for a step that ran no program
  std::chrono::system_clock::time_point started{};
  std::chrono::steady_clock::duration took{};
  // The program's exit status (128 + the signal's number when a signal ended it); none for a
  // step that ran no program or whose program could not be started.
  std::optional<int> status;
  int start_error = 0;  // errno when the program could not be started (ENOENT: not installed)
  bool ok = false;      // the step did what it was for
  // What the program read from the status and the output ("errors were corrected"), or what a
  // step without a program did ("1.0 GiB written"); may be empty.
  Text meaning;
  std::vector<std::string> output;  // the last lines printed, both streams in the order they came
  std::size_t lines_left_out = 0;   // lines before those

  // Whether the step ran a program.
  bool ran_program() const { return !command.empty(); }
};

// The last lines of a program's output as they come, from both streams in turn. A line ended by
// a carriage return alone is replaced by the next, as a terminal shows a progress line.
class OutputTail {
 public:
  explicit OutputTail(std::size_t keep = 500) : keep_(keep) {}
  void add(std::string_view data);
  // The lines, with a last unended one; and how many went before them.
  std::vector<std::string> lines() const;
  std::size_t left_out() const { return left_out_; }

 private:
  void end_line();
  std::size_t keep_;
  std::deque<std::string> lines_;
  std::string pending_;
  bool overwrite_ = false;  // the pending line follows a carriage return
  std::size_t left_out_ = 0;
};

class StepLog {
 public:
  // At most this many lines of a program's output are kept (the last ones).
  static constexpr std::size_t output_lines = 500;

  Step& add(Step step);
  // A step that ran no program, started now; its time taken is set by finish().
  Step& begin(Text title);
  // Sets the time the last step took, from its start until now, and whether it did its work.
  void finish(bool ok, Text meaning = {});
  // Another record's steps after this one's (an installation that a format ran).
  void append(const StepLog& other);

  const std::vector<Step>& steps() const { return steps_; }
  bool empty() const { return steps_.empty(); }
  // The last step; the log must not be empty.
  Step& last() { return steps_.back(); }

  // The whole record for reading, copying and saving, in the language in force: one block per
  // step, the command shell-quoted for reading (it never runs through a shell).
  std::string text() const;

 private:
  std::vector<Step> steps_;
  std::chrono::steady_clock::time_point began_{};
};

// The record of one program's run as run_program records it into RunOptions::log.
Step program_step(const Argv& argv, const RunResult& result, std::chrono::system_clock::time_point started,
                  std::chrono::steady_clock::duration took, const OutputTail& output);

// The header line of a saved record: the program, its version and the time the job ended.
std::string step_log_header(std::chrono::system_clock::time_point ended);

}  // namespace kelvari
