// Whether the interface thread's main loop keeps turning during long work: a timer that asks to
// run every 5 ms records the longest time between two of its runs. Work that blocked the loop
// shows up as a long gap.
#pragma once

#include <glibmm/init.h>
#include <glibmm/main.h>

#include <algorithm>
#include <chrono>
#include <functional>

namespace kelvari::test {

// The longest a window's main loop may stand still in a test while the machine runs the other
// tests beside it: the program's own goal is 100 ms (the job tests hold their work to that, with
// no window drawing), but a window under a virtual X server also waits for the toolkit's drawing
// and for other tests' drive changes, which a loaded machine stretches. A job that ran on the
// interface thread stands the loop still for seconds.
// The sanitizers make the toolkit's own code several times slower (a rebuild of a list of a
// hundred devices, other tests' included, was seen to take 1.5 s), so their build only catches
// work that should not be on the interface thread at all.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::chrono::milliseconds window_gap_limit{4000};
#else
inline constexpr std::chrono::milliseconds window_gap_limit{500};
#endif

class LoopWatch {
 public:
  LoopWatch() {
    Glib::init();
    timer_ = Glib::signal_timeout().connect(
        [this] {
          const auto now = std::chrono::steady_clock::now();
          longest_ = std::max(longest_, now - last_);
          last_ = now;
          ++turns_;
          return true;
        },
        5);
  }
  ~LoopWatch() { timer_.disconnect(); }

  // Turns the loop until done() holds or the limit passes; whether done() held.
  bool run_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(120)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      Glib::MainContext::get_default()->iteration(true);
    }
    return true;
  }
  void run_for(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    run_until([&] { return std::chrono::steady_clock::now() >= end; });
  }

  std::chrono::milliseconds longest() const { return std::chrono::duration_cast<std::chrono::milliseconds>(longest_); }
  int turns() const { return turns_; }

 private:
  sigc::connection timer_;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration longest_{};
  int turns_ = 0;
};

}  // namespace kelvari::test
