// The format on its worker thread, with the default main loop turning as the interface's does:
// a real 256 MiB shred never keeps the loop from turning for 100 ms, shred's rising percentage
// arrives while it runs, and a job dropped by its window calls nothing while its work goes on
// to the end.
#include <gtest/gtest.h>

#include <glibmm/init.h>
#include <glibmm/main.h>

#include <chrono>
#include <iostream>
#include <optional>

#include "format/format_job.hpp"
#include "support/environment.hpp"
#include "support/format_checks.hpp"
#include "support/loop_device.hpp"
#include "support/main_loop_watch.hpp"
#include "support/stand_ins.hpp"

namespace kelvari::test {
namespace {

using Clock = std::chrono::steady_clock;

// Returns the choices unchanged once require_own_device has passed the device, so the check can
// sit inside the constructor call and the job cannot start before it.
FormatChoices own(const FormatChoices& choices) {
  require_own_device(choices.device);
  return choices;
}

TEST(FormatJob, KeepsTheMainLoopTurningDuringARealShredOf256MiB) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("shred");
  KELVARI_REQUIRE_FILESYSTEM_TOOLS(*find_filesystem("ext4"));
  KELVARI_REQUIRE_FILESYSTEM_TOOLS(*find_filesystem("vfat"));
  // The old filesystem differs in type and label, so the label GROSS read at the end can come only
  // from this format.
  LoopDevice loop(256, "vfat", "OLD");
  LoopWatch watch;
  std::vector<FormatStep> steps;
  std::optional<FormatOutcome> outcome;
  const auto start = Clock::now();
  // The layer and the variables the callbacks capture by reference are declared before the job, so
  // they are destroyed after it.
  JobLayer jobs;
  FormatJob job(
      jobs, own({loop.path(), "ext4", "GROSS", true, false}),
      [&](const FormatProgress& progress) { steps = progress.begun; },
      [&](const FormatOutcome& done) { outcome = done; });
  EXPECT_TRUE(job.running());
  ASSERT_TRUE(watch.run_until([&] { return outcome.has_value(); }));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);

  ASSERT_TRUE(outcome->ok) << outcome->tool << ": " << outcome->message;
  EXPECT_FALSE(job.running());
  // partition_table is missing because the last choice, the new table, is false.
  EXPECT_EQ(steps, (std::vector<FormatStep>{FormatStep::install_tools, FormatStep::secure_erase,
                                            FormatStep::create_filesystem}));
  EXPECT_LT(watch.longest(), std::chrono::milliseconds(100)) << "the main loop stood still";
  // The integer division gives the least number of turns: 2000 ms of work asks for more than 2000
  // / 5 / 4 = 100, one per 20 ms on average. The longest gap alone would let a loop pass that
  // turned every 90 ms throughout.
  EXPECT_GT(watch.turns(), took.count() / 5 / 4) << "the loop turned too seldom";
  std::cout << "format with shred of 256 MiB: " << took.count() << " ms, longest main-loop gap "
            << watch.longest().count() << " ms over " << watch.turns() << " turns\n";
  RecordProperty("longest_gap_ms", static_cast<int>(watch.longest().count()));
  EXPECT_EQ(probe_filesystem(loop.path()).label, "GROSS");
}

TEST(FormatJob, HandsShredsRisingPercentageBackWhileItRuns) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_FILESYSTEM_TOOLS(*find_filesystem("ext4"));
  LoopDevice loop(32);
  StandIns tools;
  stand_in_slow_shred(tools);
  LoopWatch watch;
  // Arrival times are kept with the values, since the values alone would look the same if they all
  // came at the end.
  std::vector<std::pair<int, Clock::time_point>> percentages;
  std::optional<Clock::time_point> done_at;
  JobLayer jobs;
  FormatJob job(
      jobs, own({loop.path(), "ext4", "LANGSAM", true, false}),
      [&](const FormatProgress& progress) {
        // Reports of the erase step with a negative percent are left out, so they cannot disturb
        // the expected list.
        if (progress.step == FormatStep::secure_erase && progress.percent >= 0)
          percentages.emplace_back(progress.percent, Clock::now());
      },
      [&](const FormatOutcome& outcome) {
        EXPECT_TRUE(outcome.ok) << outcome.tool << ": " << outcome.message;
        // The record keeps shred's words with its progress folded into the last report.
        for (const Step& step : outcome.log.steps())
          if (step.ran_program() && step.command.front() == "shred") {
            const std::string said = "shred: " + loop.path() + ": pass 1/1 (random)...";
            EXPECT_EQ(step.output, (std::vector<std::string>{said, said + "100MiB/100MiB 100%"}));
          }
        // Set last because run_until waits for it. The checks above are EXPECTs, so a failed one
        // still gets here and the wait ends.
        done_at = Clock::now();
      });
  ASSERT_TRUE(watch.run_until([&] { return done_at.has_value(); }));
  std::vector<int> seen;
  for (const auto& [percent, when] : percentages) seen.push_back(percent);
  EXPECT_EQ(seen, (std::vector<int>{20, 40, 60, 80, 100}));
  ASSERT_FALSE(percentages.empty());
  // Reports held back until the end would arrive almost together with the outcome, so the first
  // one has to be more than half a second ahead of it.
  EXPECT_GT(*done_at - percentages.front().second, std::chrono::milliseconds(500)) << "delivered only at the end";
  EXPECT_LT(watch.longest(), std::chrono::milliseconds(100));
}

TEST(FormatJob, DroppedByItsWindowCallsNothingWhileItsWorkGoesOnToTheEnd) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_FILESYSTEM_TOOLS(*find_filesystem("ext4"));
  LoopDevice loop(32, "ext4", "ALT");
  StandIns tools;
  stand_in_slow_shred(tools);
  // The real mkfs has to run behind the recording: the first wait below needs the recorded call,
  // the second the label it writes.
  tools.pass_through("mkfs.ext4");
  LoopWatch watch;
  JobLayer jobs;
  int calls = 0;
  {
    // The job ends with this block, before the loop has turned once, while the layer outside lives
    // on.
    FormatJob job(jobs, own({loop.path(), "ext4", "WEITER", true, false}), [&](const FormatProgress&) { ++calls; },
                  [&](const FormatOutcome&) { ++calls; });
  }
  ASSERT_TRUE(watch.run_until([&] { return !tools.calls("mkfs.ext4").empty(); }, std::chrono::seconds(30)));
  // mkfs has started; its end and the hand-off follow within moments.
  ASSERT_TRUE(watch.run_until([&] { return probe_filesystem(loop.path()).label == "WEITER"; }, std::chrono::seconds(30)));
  // The label can be read before the job's end is handed over, so the loop turns a little longer
  // to let a late callback be counted.
  watch.run_for(std::chrono::milliseconds(500));
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace kelvari::test
