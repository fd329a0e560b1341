// The process runner: every word of an argument list reaches the program as it stands, the
// streams go where they are told, progress lines arrive as they are printed, and a stop ends the
// program.
#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <thread>

#include "core/process.hpp"
#include "support/environment.hpp"
#include "support/hostile_words.hpp"

namespace kelvari {
namespace {

// Each hostile word must arrive as exactly one argument, byte for byte, and nothing in it runs.
TEST(ProcessRunner, EveryHostileWordReachesTheProgramAsOneArgument) {
  const std::string marker = test::scratch_dir() + "/pwned";
  for (const auto& word : test::hostile_words(marker)) {
    const RunResult result = run_program({"printf", "[%s]", word});
    ASSERT_TRUE(result.ok()) << word;
    EXPECT_EQ(result.out, "[" + word + "]") << "word: " << word;
  }
  EXPECT_FALSE(test::file_exists(marker));
}

TEST(ProcessRunner, KeepsEachStreamApartAndSplitsProgressLinesAtCarriageReturns) {
  std::vector<std::pair<Stream, std::string>> lines;
  RunOptions options;
  options.on_line = [&](Stream stream, std::string_view line) { lines.emplace_back(stream, line); };
  const RunResult result = run_program(
      {"sh", "-c", "printf '10%%\\r20%%\\rdone\\n' >&2; echo out; cat; echo 'No space left' >&2; printf tail; exit 3"},
      options);
  EXPECT_EQ(result.status, 3);  // cat read /dev/null and did not wait for a terminal
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(result.out, "out\ntail");
  EXPECT_EQ(last_lines(result.err, 1), "No space left");
  std::vector<std::string> err_lines, out_lines;
  for (const auto& [stream, line] : lines) (stream == Stream::err ? err_lines : out_lines).push_back(line);
  EXPECT_EQ(err_lines, (std::vector<std::string>{"10%", "20%", "done", "No space left"}));
  EXPECT_EQ(out_lines, (std::vector<std::string>{"out", "tail"}));
  EXPECT_EQ(last_lines("a\n\nb\n  \nc\n", 2), "b\nc");
}

TEST(ProcessRunner, ReportsStatusesSignalsAndProgramsThatAreNotThere) {
  EXPECT_TRUE(run_quietly({"true"}).ok());
  EXPECT_EQ(run_quietly({"false"}).status, 1);
  EXPECT_EQ(run_program({"sh", "-c", "kill -9 $$"}).status, 128 + 9);
  const RunResult missing = run_program({"/nonexistent/tool"});
  EXPECT_FALSE(missing.started());
  EXPECT_EQ(missing.start_error, ENOENT);
  EXPECT_FALSE(run_program({}).started());
}

TEST(ProcessRunner, DiscardedStreamsAreNotKeptAndTheEnvironmentIsAdded) {
  RunOptions options;
  options.err = Output::discard;
  options.environment = {"KELVARI_TEST_WORD=two words", "LC_ALL=C"};
  const RunResult result = run_program({"sh", "-c", "echo \"$KELVARI_TEST_WORD $LC_ALL\"; echo gone >&2"}, options);
  EXPECT_EQ(result.out, "two words C\n");
  EXPECT_EQ(result.err, "");
}

TEST(ProcessRunner, AStopEndsTheProgramAtOnce) {
  std::stop_source stop;
  RunOptions options;
  options.stop = stop.get_token();
  std::jthread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request_stop();
  });
  const auto started = std::chrono::steady_clock::now();
  const RunResult result = run_program({"sleep", "30"}, options);
  EXPECT_TRUE(result.stopped);
  EXPECT_EQ(result.status, 128 + SIGTERM);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(ShownCommand, QuotesWhatAShellWouldSplit) {
  EXPECT_EQ(shown_command({"mount", "-t", "ext4", "/dev/sdb1", "/mnt/a b"}), "mount -t ext4 /dev/sdb1 '/mnt/a b'");
  EXPECT_EQ(shown_command({"mkfs.ext4", "-L", ""}), "mkfs.ext4 -L ''");
}

}  // namespace
}  // namespace kelvari
