// Starting the program: any user but root gets one line and status 1.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/shell_command.hpp"
#include "support/environment.hpp"
#include "support/loop_device.hpp"

namespace kelvari::test {
namespace {

// Runs the program through setpriv as uid and gid 65534, with its output sent to two scratch
// files, then compares the status and both files exactly.
TEST(Start, RefusesEveryUserButRootWithOneLine) {
  if (!running_as_root()) GTEST_SKIP() << "needs root to change to another user";
  const std::string out = scratch_dir() + "/stdout";
  const std::string err = scratch_dir() + "/stderr";
  chmod(scratch_dir().c_str(), 0777);
  Command start("setpriv");
  start.arg("--reuid=65534").arg("--regid=65534").arg("--clear-groups").arg(KELVARI_PROGRAM);
  const int status = sh(start.str() + " >" + shell_word(out) + " 2>" + shell_word(err));
  EXPECT_EQ(status, 1);
  // The whole file is compared, newline included, so a second line or a complaint from setpriv
  // would fail here.
  EXPECT_EQ(read_file(err), "Bitte als Root (sudo) starten!\n");
  EXPECT_EQ(read_file(out), "");
}

}  // namespace
}  // namespace kelvari::test
