/*
 * Puts a scratch directory at the front of PATH and fills it with bash scripts that append their
 * call to one shared log before doing their own work. add() and pass_through() only compose a body
 * for script(). calls() parses the log afresh each time, and the filtered list and sequence() are
 * drawn from its result. The former PATH is handed to the scripts and restored by the destructor.
 */
#include "support/stand_ins.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include "support/shell_command.hpp"
#include "support/environment.hpp"

namespace kelvari::test {

namespace {

// Each call is written as its tool and arguments, each followed by a NUL byte, and closed by a
// record separator byte and a NUL.
const char record_end[] = "\x1e";

}  // namespace

StandIns::StandIns() : dir_(make_scratch_dir("stand-ins")) {
  old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (dir_ + ":" + old_path_).c_str(), 1);
}

StandIns::~StandIns() { setenv("PATH", old_path_.c_str(), 1); }

void StandIns::script(const std::string& tool, const std::string& bash_body) {
  const std::string log = shell_word(dir_ + "/calls.log");
  // printf repeats its format for each argument, so a call of mkfs with -L and an empty label is
  // logged as mkfs, -L, an empty token and the record byte, each closed by a NUL. Empty arguments
  // thus survive.
  const std::string text = "#!/bin/bash\n"
                           // One write for the whole call: stand-ins called side by side (from
                           // worker threads) must not interleave their records.
                           "printf '%s\\0' " + shell_word(tool) + " \"$@\" $'\\x1e' >> " + log + "\n"
                           "REAL_PATH=" + shell_word(old_path_) + "\n" + bash_body + "\n";
  const std::string path = dir_ + "/" + tool;
  write_file(path, text);
  chmod(path.c_str(), 0755);
}

void StandIns::add(const std::string& tool, int status, const std::string& output) {
  std::string body;
  // No line feed is added, so a caller that wants one puts it in the output.
  if (!output.empty()) body += "printf '%s' " + shell_word(output) + "\n";
  script(tool, body + "exit " + std::to_string(status));
}

void StandIns::pass_through(const std::string& tool) {
  script(tool, "PATH=$REAL_PATH exec " + shell_word(tool) + " \"$@\"");
}

// Only closed records are returned: tokens after the last record byte, or a tail without its NUL,
// are left out.
std::vector<Call> StandIns::calls() const {
  const std::string log = read_file(dir_ + "/calls.log");
  std::vector<Call> result;
  Call current;
  bool have_tool = false;
  std::size_t start = 0;
  while (start < log.size()) {
    const auto end = log.find('\0', start);
    if (end == std::string::npos) break;
    std::string token = log.substr(start, end - start);
    start = end + 1;
    if (token == record_end) {
      result.push_back(current);
      current = {};
      have_tool = false;
    } else if (!have_tool) {
      current.tool = token;
      have_tool = true;
    } else {
      current.args.push_back(token);
    }
  }
  return result;
}

std::vector<Call> StandIns::calls(const std::string& tool) const {
  std::vector<Call> result;
  for (auto& call : calls())
    if (call.tool == tool) result.push_back(call);
  return result;
}

std::vector<std::string> StandIns::sequence() const {
  std::vector<std::string> names;
  for (auto& call : calls()) names.push_back(call.tool);
  return names;
}

}  // namespace kelvari::test
