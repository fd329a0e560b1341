// Turning the default main context in a test that needs no display: answers that worker threads
// hand back through the main loop, and the hot-plug monitor's socket and timers.
#pragma once

#include <glibmm/main.h>

#include <chrono>
#include <functional>

namespace kelvari::test {

// Turns the default main context until done() holds or the time is up; returns done().
inline bool turn_main_loop_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto context = Glib::MainContext::get_default();
  bool timed_out = false;
  auto timer = Glib::signal_timeout().connect(
      [&] {
        timed_out = true;
        return false;
      },
      static_cast<unsigned>(timeout.count()));
  // done() may turn true on another thread, which does not wake the loop: look every 10 ms.
  auto tick = Glib::signal_timeout().connect([] { return true; }, 10);
  while (!done() && !timed_out) context->iteration(true);
  tick.disconnect();
  timer.disconnect();
  return done();
}

// Turns it for the given time, whatever comes.
inline void turn_main_loop_for(std::chrono::milliseconds time) {
  turn_main_loop_until([] { return false; }, time);
}

}  // namespace kelvari::test
