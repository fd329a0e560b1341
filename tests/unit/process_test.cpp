// The process runner: every word of an argument list reaches the program as it stands, the
// streams go where they are told, progress lines arrive as they are printed, and a stop ends the
// program.
#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <thread>

#include "core/process.hpp"
#include "core/step_log.hpp"
#include "core/texts.hpp"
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

// The tools speak the C locale whatever the user's language, unless a caller asks for another.
TEST(ProcessRunner, ToolsRunInTheCLocaleUnlessTheCallerSetsOne) {
  EXPECT_EQ(run_program({"sh", "-c", "echo \"$LC_ALL\""}).out, "C.UTF-8\n");
  RunOptions options;
  options.environment = {"LC_ALL=de_DE.UTF-8"};
  EXPECT_EQ(run_program({"sh", "-c", "echo \"$LC_ALL\"; env | grep -c ^LC_ALL="}, options).out, "de_DE.UTF-8\n1\n");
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

// A logged run keeps the command, the status and the last lines of both streams in the order
// they came, also of streams that go elsewhere; a progress line ended by a carriage return is
// replaced by the next, as on a terminal.
TEST(StepRecord, AProgramsRunIsRecordedWithItsStatusAndItsLastLines) {
  StepLog log;
  RunOptions options;
  options.out = Output::discard;
  options.err = Output::pass;
  options.log = &log;
  options.step = [] { return std::string("Count"); };
  const RunResult result = run_program(
      {"sh", "-c", "i=0; while [ $i -lt 600 ]; do i=$((i+1)); echo \"line $i\"; done; printf '10%%\r50%%\r100%%\n' >&2; "
                   "echo 'last words' >&2; exit 4"},
      options);
  EXPECT_EQ(result.status, 4);
  EXPECT_EQ(result.out, "") << "a stream dropped is still not kept in the result";
  EXPECT_EQ(result.err, "");
  ASSERT_EQ(log.steps().size(), 1u);
  const Step& step = log.steps().front();
  EXPECT_EQ(step.command.front(), "sh");
  EXPECT_EQ(step.status, 4);
  EXPECT_FALSE(step.ok);
  ASSERT_EQ(step.output.size(), StepLog::output_lines);
  EXPECT_EQ(step.lines_left_out, 602u - StepLog::output_lines);
  EXPECT_EQ(step.output[step.output.size() - 3], "line 600");
  EXPECT_EQ(step.output[step.output.size() - 2], "100%");
  EXPECT_EQ(step.output.back(), "last words");

  is_english = true;
  const std::string text = log.text();
  is_english = false;
  EXPECT_NE(text.find("1. Count — failed"), std::string::npos) << text;
  EXPECT_NE(text.find("$ sh -c 'i=0;"), std::string::npos) << text;
  EXPECT_NE(text.find("exit status 4"), std::string::npos) << text;
  EXPECT_NE(text.find("102 earlier lines left out"), std::string::npos) << text;
  EXPECT_NE(text.find("   | last words\n"), std::string::npos) << text;
}

TEST(StepRecord, AProgramThatIsNotThereAndAStepWithoutProgramAreRecordedToo) {
  StepLog log;
  RunOptions options;
  options.log = &log;
  run_program({"/nonexistent/tool", "--flag"}, options);
  log.begin([] { return std::string("Copy"); });
  log.finish(true, [] { return std::string("3 bytes written"); });
  ASSERT_EQ(log.steps().size(), 2u);
  EXPECT_EQ(log.steps()[0].status, std::nullopt);
  EXPECT_EQ(log.steps()[0].start_error, ENOENT);
  EXPECT_TRUE(log.steps()[1].ok);
  EXPECT_FALSE(log.steps()[1].ran_program());
  is_english = true;
  const std::string text = log.text();
  is_english = false;
  EXPECT_NE(text.find("1. /nonexistent/tool — failed\n   $ /nonexistent/tool --flag\n"), std::string::npos) << text;
  EXPECT_NE(text.find("could not be started: No such file or directory"), std::string::npos) << text;
  EXPECT_NE(text.find("2. Copy — done\n"), std::string::npos) << text;
  EXPECT_NE(text.find("   3 bytes written\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("$ Copy"), std::string::npos) << text;
}

TEST(ShownCommand, QuotesWhatAShellWouldSplit) {
  EXPECT_EQ(shown_command({"mount", "-t", "ext4", "/dev/sdb1", "/mnt/a b"}), "mount -t ext4 /dev/sdb1 '/mnt/a b'");
  EXPECT_EQ(shown_command({"mkfs.ext4", "-L", ""}), "mkfs.ext4 -L ''");
}

}  // namespace
}  // namespace kelvari
