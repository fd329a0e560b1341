// The progress channel of the job layer: a job that reports after every step of a long loop is
// shown only its newest report at each turn of the main loop, the last report before the result,
// and nothing once the result is in.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/jobs.hpp"
#include "support/main_loop.hpp"

namespace kelvari::test {
namespace {

using namespace std::chrono_literals;

TEST(JobProgress, TheInterfaceSeesTheNewestReportOnceATurnAndTheLastBeforeTheResult) {
  JobLayer jobs;
  std::vector<int> shown;
  std::optional<int> result;
  bool progress_after_result = false;
  constexpr int reports = 200000;
  jobs.run<int, int>(
      [](const JobContext&, const Publish<int>& publish) {
        for (int i = 1; i <= reports; ++i) publish(i);
        return -1;
      },
      [&](const int& progress) {
        if (result) progress_after_result = true;
        shown.push_back(progress);
      },
      [&](int done) { result = done; }, 0);
  ASSERT_TRUE(turn_main_loop_until([&] { return result.has_value(); }, 20s));
  turn_main_loop_for(100ms);
  EXPECT_EQ(*result, -1);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), reports) << "the last report comes before the result";
  EXPECT_LT(shown.size(), static_cast<std::size_t>(reports / 10)) << "old reports were queued up";
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  EXPECT_FALSE(progress_after_result);
}

TEST(JobProgress, AReportOfASlowJobIsShownWhileItRuns) {
  JobLayer jobs;
  std::atomic<bool> go_on = false;
  std::optional<int> seen;
  bool done = false;
  jobs.run<int, int>(
      [&](const JobContext&, const Publish<int>& publish) {
        publish(7);
        while (!go_on) std::this_thread::sleep_for(1ms);
        return 0;
      },
      [&](const int& progress) { seen = progress; }, [&](int) { done = true; }, 0);
  EXPECT_TRUE(turn_main_loop_until([&] { return seen.has_value(); }, 10s));
  EXPECT_EQ(seen, 7);
  EXPECT_FALSE(done);
  go_on = true;
  EXPECT_TRUE(turn_main_loop_until([&] { return done; }, 10s));
}

}  // namespace
}  // namespace kelvari::test
