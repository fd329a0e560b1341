// Stand-in tools for one test: a directory put first on PATH whose scripts record the exact
// arguments they receive, in the order of the calls across all stand-ins, and then exit with a
// chosen status, run a given script, or pass through to the real tool.
#pragma once

#include <string>
#include <vector>

namespace kelvari::test {

struct Call {
  std::string tool;
  std::vector<std::string> args;
};

class StandIns {
 public:
  StandIns();
  ~StandIns();
  StandIns(const StandIns&) = delete;
  StandIns& operator=(const StandIns&) = delete;

  // Records, prints `output` (if any) and exits with status.
  void add(const std::string& tool, int status = 0, const std::string& output = "");
  // Records, then runs the real tool with the same arguments.
  void pass_through(const std::string& tool);
  // Records, then runs bash_body with the arguments in "$@"; REAL_PATH holds PATH without the
  // stand-ins, for calling the real tool.
  void script(const std::string& tool, const std::string& bash_body);

  // Every call so far, in order.
  std::vector<Call> calls() const;
  std::vector<Call> calls(const std::string& tool) const;
  // The tool names of all calls, in order.
  std::vector<std::string> sequence() const;
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  std::string old_path_;
};

}  // namespace kelvari::test
