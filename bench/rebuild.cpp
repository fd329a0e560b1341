// How long a rebuild of the drive list holds the window, and how long until its last probe
// answer is shown, against what the tools a rebuild asks cost by themselves.
//
// For N loop devices of its own (1, 8 and 32 unless told otherwise, every fourth one mounted), on
// a real main window, this program times:
//   rebuild   the longest time the interface thread is held during a full rebuild (scan_disks,
//             as after a language switch or an action), from the call until the scan that it
//             starts has come back and every probe has answered: the rows rebuilt at once, the
//             rows the scan changes, the probe answers shown;
//   hot-plug  the same for the rebuild after a hot-plug event, where unchanged rows stay;
//   answers   from the start of a rebuild whose drives were never asked (nothing kept from
//             earlier answers) until the list has settled: the background scan (signatures,
//             USB test, the image writer's targets) back and the last SMART answer shown in its
//             row, the main loop turning meanwhile;
//   lsblk -f and one smartctl -H, in the same rounds, for scale.
// The list holds every block device of the machine, so the rows are counted.
//
// Needs root (loop devices) and a display:
//   tools/dev shell tools/with-display build/dev/bench/bench_rebuild [N...]
#include <gtkmm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.hpp"
#include "support/shell_command.hpp"
#include "inventory/drive_probes.hpp"
#include "inventory/probes.hpp"
#include "inventory/uevent_monitor.hpp"
#include "support/environment.hpp"
#include "support/gui.hpp"
#include "support/loop_device.hpp"

namespace {

using namespace kelvari;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

double ms_of(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return ms_since(start);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The longest time the main loop did not turn (the window could not respond), from the start
// of work() until the drive list has settled (no scan under way, every probe answered),
// work() itself included.
double longest_freeze(KelvariWindow& window, const std::function<void()>& work) {
  auto last = Clock::now();
  double longest = 0;
  auto tick = Glib::signal_timeout().connect(
      [&] {
        longest = std::max(longest, ms_since(last));
        last = Clock::now();
        return true;
      },
      1);
  longest = ms_of(work);
  last = Clock::now();
  test::run_until([&] { return window.disks().settled(); }, 30000);
  longest = std::max(longest, ms_since(last));
  tick.disconnect();
  return longest;
}

// Forgets every answer the probes keep, so the next rebuild asks every drive again.
void forget_answers(KelvariWindow& window) {
  for (const auto& record : window.disks().partitions()) window.disks().probes().forget(record.device.substr(5));
}

}  // namespace

int main(int argc, char** argv) {
  if (!test::running_as_root()) {
    std::fprintf(stderr, "bench_rebuild: needs root (it makes loop devices); run it in tools/dev shell\n");
    return 2;
  }
  test::prepare_process();
  if (!test::gui_init()) {
    std::fprintf(stderr, "bench_rebuild: needs a display; run it under tools/with-display\n");
    return 2;
  }
  std::vector<std::size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(static_cast<std::size_t>(std::strtoul(argv[i], nullptr, 10)));
  if (sizes.empty()) sizes = {1, 8, 32};
  const int rounds = 11;
  JobLayer jobs;
  auto window = std::make_unique<KelvariWindow>(jobs);
  window->present();
  test::run_until([&] { return window->disks().settled(); }, 30000);

  std::vector<std::unique_ptr<test::LoopDevice>> loops;
  std::printf("medians of %d rounds, in ms; rows: every device the list shows, the host's included; %u probe workers\n\n",
              rounds, window->disks().probes().workers());
  std::printf("%7s %5s | %8s %8s | %8s | %8s %9s | %6s %6s\n", "devices", "rows", "rebuild", "hot-plug", "answers",
              "lsblk -f", "smartctl", "a<50", "b/c<2");
  for (const std::size_t n : sizes) {
    while (loops.size() < n) {
      loops.push_back(std::make_unique<test::LoopDevice>(16, "ext4", "BENCH" + std::to_string(loops.size())));
      // Every fourth one mounted, so that rows show how full their filesystem is.
      if (loops.size() % 4 == 0) loops.back()->mount_at(test::make_scratch_dir("bench"));
    }
    window->disks().scan_disks();
    test::run_until([&] { return window->disks().settled(); }, 30000);

    std::vector<double> rebuild, hotplug, answers, lsblk, smartctl;
    for (int i = 0; i < rounds; ++i) {
      rebuild.push_back(longest_freeze(*window, [&] { window->disks().scan_disks(); }));
      hotplug.push_back(longest_freeze(*window, [&] { window->disks().follow_hotplug({}); }));

      forget_answers(*window);
      const auto start = Clock::now();
      double settled_after = 0;
      window->disks().scan_disks();
      // Timed when the list settles, not when run_until returns (it lets the loop idle a while).
      test::run_until(
          [&] {
            if (!window->disks().settled()) return false;
            settled_after = ms_since(start);
            return true;
          },
          30000);
      answers.push_back(settled_after);

      lsblk.push_back(ms_of([] { run(Command("lsblk").arg("-f").discard_output()); }));
      smartctl.push_back(ms_of([&] { run(Command("smartctl").arg("-H").arg(loops.front()->path()).discard_output()); }));
    }
    const double rows = static_cast<double>(window->disks().partitions().size());
    const double tools = median(lsblk) + median(smartctl);
    std::printf("%7zu %5.0f | %8.1f %8.1f | %8.1f | %8.1f %9.1f | %6s %6.2f\n", n, rows, median(rebuild),
                median(hotplug), median(answers), median(lsblk), median(smartctl),
                median(rebuild) < 50 ? "yes" : "no", median(answers) / tools);
  }
  std::printf("\nrebuild, hot-plug: the longest time the interface thread is held; answers: until the last probe answer\n"
              "is shown, nothing kept from before; smartctl: one smartctl -H; a<50: rebuild under 50 ms;\n"
              "b/c: answers / (lsblk -f + one smartctl -H)\n");
  window.reset();
  test::destroy_toplevels();
  loops.clear();
  return 0;
}
