// The probe pool with a plain main loop and no display: answers come back on the thread that
// turns the main loop, several pieces of work run at once but never more than the workers, and
// a new round drops both the work not started and the answers that come late.
#include <gtest/gtest.h>
#include <glibmm/init.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/process.hpp"
#include "inventory/probe_pool.hpp"
#include "support/main_loop.hpp"

namespace kelvari::test {
namespace {

using namespace std::chrono_literals;

class ProbePoolTest : public testing::Test {
 protected:
  void SetUp() override { Glib::init(); }
};

// A gate a worker waits at until the test opens it (or a time far beyond any test is up).
struct Gate {
  std::atomic<bool> open{false};
  void wait() const {
    for (int i = 0; i < 2000 && !open; ++i) std::this_thread::sleep_for(5ms);
  }
};

TEST_F(ProbePoolTest, AnswersArriveOnTheMainLoopThread) {
  ProbePool pool(4);
  const auto interface_thread = std::this_thread::get_id();
  std::vector<int> answers;
  std::atomic<int> off_thread{0};
  for (int i = 0; i < 20; ++i) {
    pool.submit<int>(
        [i, interface_thread, &off_thread] {
          if (std::this_thread::get_id() != interface_thread) ++off_thread;
          return i * i;
        },
        [&, interface_thread](int answer) {
          EXPECT_EQ(std::this_thread::get_id(), interface_thread);
          answers.push_back(answer);
        });
  }
  ASSERT_TRUE(turn_main_loop_until([&] { return answers.size() == 20; }, 5s));
  EXPECT_EQ(pool.pending(), 0u);
  EXPECT_EQ(off_thread, 20);
  std::sort(answers.begin(), answers.end());
  for (int i = 0; i < 20; ++i) EXPECT_EQ(answers[static_cast<std::size_t>(i)], i * i);
}

TEST_F(ProbePoolTest, RunsSeveralAtOnceButNeverMoreThanItsWorkers) {
  ProbePool pool(3);
  std::atomic<int> running{0}, most{0};
  int delivered = 0;
  for (int i = 0; i < 9; ++i) {
    pool.submit<int>(
        [&] {
          const int now = ++running;
          for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
          }
          std::this_thread::sleep_for(100ms);
          --running;
          return 0;
        },
        [&](int) { ++delivered; });
  }
  ASSERT_TRUE(turn_main_loop_until([&] { return delivered == 9; }, 10s));
  EXPECT_LE(most, 3);
  EXPECT_GE(most, 2);
}

TEST_F(ProbePoolTest, NewRoundDropsLateAnswersAndWorkNotStartedButKeepsWhatRan) {
  ProbePool pool(1);
  Gate gate;
  std::atomic<bool> slow_started{false}, queued_ran{false};
  std::vector<std::string> answers, kept;
  const auto keep = [&](const std::string& answer) { kept.push_back(answer); };
  pool.submit<std::string>(
      [&] {
        slow_started = true;
        gate.wait();
        return std::string("old round");
      },
      [&](std::string answer) { answers.push_back(answer); }, keep);
  pool.submit<std::string>(
      [&] {
        queued_ran = true;
        return std::string("old round, queued");
      },
      [&](std::string answer) { answers.push_back(answer); }, keep);
  ASSERT_TRUE(turn_main_loop_until([&] { return slow_started.load(); }, 5s));

  pool.new_round();
  pool.submit<std::string>([] { return std::string("new round"); },
                           [&](std::string answer) { answers.push_back(answer); }, keep);
  gate.open = true;
  ASSERT_TRUE(turn_main_loop_until([&] { return !answers.empty() && kept.size() == 2; }, 5s));
  turn_main_loop_for(200ms);
  EXPECT_EQ(answers, std::vector<std::string>{"new round"});
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"new round", "old round"}));
  EXPECT_FALSE(queued_ran);
}

TEST_F(ProbePoolTest, EndsSoonByStoppingAStuckWorkerAndDeliversNothingAfterwards) {
  bool delivered = false;
  std::atomic<bool> started{false};
  std::atomic<bool> saw_stop{false};
  const auto begin = std::chrono::steady_clock::now();
  {
    ProbePool pool(2);
    // A probe whose program never answers, as smartctl on a hanging drive.
    pool.submit<RunResult>(
        [&started, &saw_stop](const std::stop_token& stop) {
          started = true;
          RunOptions options;
          options.stop = stop;
          RunResult result = run_program({"sleep", "60"}, options);
          saw_stop = result.stopped;
          return result;
        },
        [&](RunResult) { delivered = true; });
    ASSERT_TRUE(turn_main_loop_until([&] { return started.load(); }, 5s));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
  EXPECT_TRUE(saw_stop.load()) << "the pool ended with its worker, which stopped the program";
  turn_main_loop_for(200ms);
  EXPECT_FALSE(delivered);
}

}  // namespace
}  // namespace kelvari::test
