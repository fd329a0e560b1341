// The command builder: what reaches the shell for hostile words, and that the shell hands each
// word back unchanged.
#include <gtest/gtest.h>

#include <unistd.h>

#include "core/command.hpp"
#include "core/process.hpp"
#include "support/environment.hpp"
#include "support/hostile_words.hpp"

namespace kelvari {
namespace {

// Compares the exact text Command builds with what the shell should see, then hands other commands
// to read_output, run and run_capturing to check what comes back. Building needs no process, so
// quoting and redirections are checked as strings first. The later tests start real programs and
// look at output pieces, statuses and stderr lines, which reach the test through callbacks or an
// Outcome. No state passes from one test to the next.
TEST(CommandBuilder, LeavesPlainWordsBareAndFormsRedirectionsAndPipes) {
  EXPECT_EQ(Command("xbps-query").arg("-S").arg("e2fsprogs").discard_stdout()
                .or_else(Command("xbps-install").arg("-y").arg("e2fsprogs")).str(),
            "xbps-query -S e2fsprogs > /dev/null || xbps-install -y e2fsprogs");
  EXPECT_EQ(Command("wipefs").arg("-a").arg("/dev/sdb").discard_output().str(),
            "wipefs -a /dev/sdb >/dev/null 2>&1");
  EXPECT_EQ(Command("umount").glob("/dev/sdb", "*").discard_stderr().str(), "umount /dev/sdb* 2>/dev/null");
  EXPECT_EQ(Command("umount").glob("/dev/my disk", "*").str(), "umount '/dev/my disk'*");
  EXPECT_EQ(Command("smartctl").arg("-H").arg("/dev/sda").discard_stderr()
                .pipe_to(Command("grep").arg("-i").arg("health")).str(),
            "smartctl -H /dev/sda 2>/dev/null | grep -i health");
  EXPECT_EQ(Command("mkfs.ext4").arg("-L").arg("").str(), "mkfs.ext4 -L ''");
}

// Each hostile word must come back from a real shell as exactly one argument, byte for byte.
TEST(CommandBuilder, EveryHostileWordReachesTheProgramUnchanged) {
  const std::string marker = test::scratch_dir() + "/pwned";
  for (const auto& word : test::hostile_words(marker)) {
    std::string echoed;
    // The brackets make an empty word or trailing blanks visible in the output. Output may arrive
    // in several pieces, so the callback joins them before the comparison.
    ASSERT_TRUE(read_output(Command("printf").arg("[%s]").arg(word), 4096, [&](const std::string& piece) {
      echoed += piece;
      return true;
    }));
    EXPECT_EQ(echoed, "[" + word + "]") << "word: " << word;
  }
  EXPECT_FALSE(test::file_exists(marker));
}

TEST(CommandBuilder, RunReportsTheStatus) {
  EXPECT_EQ(run(Command("true")), 0);
  EXPECT_NE(run(Command("false")), 0);
  EXPECT_NE(run(Command("/nonexistent/tool").discard_stderr()), 0);
}

TEST(CommandBuilder, ReadOutputDeliversLongLinesInPieces) {
  std::vector<std::string> pieces;
  // With a limit of 256 a piece holds at most 255 characters, so the 300 x's arrive as 255 and
  // then 45 with their newline. The doubled backslash leaves the newline for printf to make.
  ASSERT_TRUE(read_output(Command("printf").arg(std::string(300, 'x') + "\\nend\\n"), 256,
                          [&](const std::string& piece) {
                            pieces.push_back(piece);
                            return true;
                          }));
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0], std::string(255, 'x'));
  EXPECT_EQ(pieces[1], std::string(45, 'x') + "\n");
  EXPECT_EQ(pieces[2], "end\n");
}

TEST(CapturingRun, KeepsTheMessageAndSplitsProgressLinesAtCarriageReturns) {
  std::vector<std::string> lines;
  const Outcome outcome = run_capturing(
      Command("sh").arg("-c").arg("printf '10%%\\r20%%\\rdone\\n' >&2; cat; echo 'No space left' >&2; exit 3"),
      [&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(outcome.status, 3);  // cat read /dev/null and did not wait for a terminal
  EXPECT_FALSE(outcome.ok());
  EXPECT_EQ(lines, (std::vector<std::string>{"10%", "20%", "done", "No space left"}));
  EXPECT_EQ(last_lines(outcome.errors, 1), "No space left");
  // Blank and whitespace-only lines do not count towards the two, so b and c are kept.
  EXPECT_EQ(last_lines("a\n\nb\n  \nc\n", 2), "b\nc");

  EXPECT_TRUE(run_capturing(Command("true")).ok());
  // The shell kills itself, and a death by signal 9 is reported the way shells do it, as 128 + 9 =
  // 137.
  EXPECT_EQ(run_capturing(Command("sh").arg("-c").arg("kill -9 $$")).status, 128 + 9);
}

}  // namespace
}  // namespace kelvari
