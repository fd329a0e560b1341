// How long a language switch holds the window: every text of both pages, the rows included,
// made again in place, no device read. For N loop devices of its own (32 and 256 unless told
// otherwise), on a real main window, it times each switch on the interface thread: the longest
// single turn of the main loop from the action until it is idle again (the relabelling of the
// pages and of the rows on screen, the toolkit's layout and drawing of what changed, the other
// rows relabelled a few per frame), the action's own call, the whole time until every row is
// relabelled, and for scale a redraw of the same window without a switch. The goal: no turn
// longer than 16 ms (one frame) at both.
//
// Needs root (loop devices) and a display:
//   tools/dev shell tools/with-display build/dev/bench/bench_language [N...]
#include <gtkmm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window.hpp"
#include "core/texts.hpp"
#include "support/environment.hpp"
#include "support/gui.hpp"
#include "support/loop_device.hpp"

namespace {

using namespace kelvari;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (!test::running_as_root()) {
    std::fprintf(stderr, "bench_language: needs root (it makes loop devices); run it in tools/dev shell\n");
    return 2;
  }
  test::prepare_process();
  if (!test::gui_init()) {
    std::fprintf(stderr, "bench_language: needs a display; run it under tools/with-display\n");
    return 2;
  }
  std::vector<std::size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(static_cast<std::size_t>(std::strtoul(argv[i], nullptr, 10)));
  if (sizes.empty()) sizes = {32, 256};
  const int rounds = 21;

  JobLayer jobs;
  auto window = std::make_unique<KelvariWindow>(jobs);
  window->present();
  test::wait_for_drive_list(*window);

  std::vector<std::unique_ptr<test::LoopDevice>> loops;
  std::printf("medians and maxima of %d switches, in ms\n\n", rounds);
  std::printf("%7s %5s | %8s %8s | %8s %8s %8s | %6s\n", "devices", "rows", "median", "longest", "relabel", "all",
              "redraw", "<=16");
  for (const std::size_t n : sizes) {
    while (loops.size() < n) loops.push_back(std::make_unique<test::LoopDevice>(8, "", ""));
    test::rescan(*window);
    std::vector<double> times, calls, totals;
    for (int i = 0; i < rounds; ++i) {
      const auto start = Clock::now();
      window->switch_language(current_language() == english ? german : english);
      const auto called = Clock::now();
      calls.push_back(std::chrono::duration<double, std::milli>(called - start).count());
      // What the switch leaves the toolkit to do (layout, drawing) and the rows relabelled later
      // hold the window too, each turn of the main loop by itself (the waits between frames do
      // not count): the longest turn counts.
      double longest_turn = calls.back();
      auto context = Glib::MainContext::get_default();
      while (window->disks().relabelling() || context->pending()) {
        if (!context->pending()) {
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          continue;
        }
        const auto turn = Clock::now();
        context->iteration(false);
        longest_turn = std::max(longest_turn, std::chrono::duration<double, std::milli>(Clock::now() - turn).count());
      }
      times.push_back(longest_turn);
      totals.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      test::run_until_idle();
    }
    // For scale: the same window drawn again without a switch.
    std::vector<double> frames;
    for (int i = 0; i < rounds; ++i) {
      const auto start = Clock::now();
      window->queue_draw();
      while (Glib::MainContext::get_default()->iteration(false)) {
      }
      frames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      test::run_until_idle();
    }
    const double longest = *std::max_element(times.begin(), times.end());
    std::printf("%7zu %5zu | %8.2f %8.2f | %8.2f %8.2f %8.2f | %6s\n", n, window->disks().partitions().size(),
                median(times), longest, median(calls), median(totals), median(frames), longest <= 16 ? "yes" : "no");
  }
  window->switch_language(german);
  window.reset();
  test::destroy_toplevels();
  loops.clear();
  return 0;
}
