// How long a rebuild of the drive list takes, against what the tools it has to run cost.
//
// A rebuild (scan_disks) blocks the window, on every language switch and after every action.
// For N = 1, 8 and 32 loop devices of its own, this program times full rebuilds of a real main
// window (as long after the last one as a user's would come) and, in the same rounds on the
// same devices, the parts a rebuild is made of: the libblkid scan, the /etc/fstab and /proc/mounts flags, the device probes of every row (the USB
// test and the SMART query, each a shell pipeline) and the widgets (old rows removed, new rows
// built from the probes' answers). Everything but the probes is the program's own share. For
// scale it also times `lsblk -f` and one `smartctl -H` per device. The list holds every block
// device of the machine, so the rows are counted, and the per-device figures are per row.
//
// Needs root (loop devices) and a display:
//   tools/dev shell tools/with-display build/dev/bench/bench_rebuild
#include <gtkmm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/command.hpp"
#include "app/main_window.hpp"
#include "inventory/block_devices.hpp"
#include "inventory/records.hpp"
#include "inventory/probes.hpp"
#include "support/environment.hpp"
#include "support/gui.hpp"
#include "support/loop_device.hpp"

namespace {

using namespace kelvari;
using Clock = std::chrono::steady_clock;

double ms_of(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Round {
  double rebuild = 0, scan = 0, flags = 0, probes = 0, widgets = 0, rows = 0;
  double own() const { return scan + flags + widgets; }
  double parts() const { return own() + probes; }
};

// One full rebuild, then the same work again part by part.
Round measure(KelvariWindow& window) {
  Round round;
  test::age_blkid_cache();
  round.rebuild = ms_of([&] { window.scan_disks(); });
  std::vector<BlockDevice> devices;
  test::age_blkid_cache();
  round.scan = ms_of([&] { for_each_block_device([&](const BlockDevice& d) { devices.push_back(d); }); });
  std::vector<Partition> records;
  std::vector<bool> typed;
  round.flags = ms_of([&] {
    for (const auto& d : devices) {
      if (auto record = partition_record(d)) {
        records.push_back(*record);
        typed.push_back(d.type.has_value());
      }
    }
  });
  std::vector<RowProbes> answers;
  round.probes = ms_of([&] {
    for (const auto& record : records) answers.push_back(probe_row(record));
  });
  round.widgets = ms_of([&] {
    while (auto* child = window.drive_list.get_first_child()) window.drive_list.remove(*child);
    window.partitions.clear();
    for (std::size_t i = 0; i < records.size(); ++i) {
      window.append_row(records[i], typed[i], answers[i]);
      window.partitions.push_back(records[i]);
    }
  });
  round.rows = static_cast<double>(records.size());
  return round;
}

}  // namespace

int main() {
  if (!test::running_as_root()) {
    std::fprintf(stderr, "bench_rebuild: needs root (it makes loop devices); run it in tools/dev shell\n");
    return 2;
  }
  test::prepare_process();
  if (!test::gui_init()) {
    std::fprintf(stderr, "bench_rebuild: needs a display; run it under tools/with-display\n");
    return 2;
  }
  const int rounds = 11;
  auto window = std::make_unique<KelvariWindow>();
  window->present();
  test::run_until_idle();

  std::vector<std::unique_ptr<test::LoopDevice>> loops;
  std::printf("medians of %d rounds, in ms; rows: every device the list shows, the host's included\n\n", rounds);
  std::printf("%7s %5s | %8s %7s | %8s %6s %7s %7s | %6s %6s | %8s %9s %6s\n", "devices", "rows", "rebuild", "per row",
              "libblkid", "flags", "probes", "widgets", "own", "own %", "lsblk -f", "smartctl", "ratio");
  for (const std::size_t n : {1u, 8u, 32u}) {
    while (loops.size() < n)
      loops.push_back(std::make_unique<test::LoopDevice>(16, "ext4", "BENCH" + std::to_string(loops.size())));
    window->scan_disks();  // the first scan after new devices probes them
    test::run_until_idle();

    std::vector<double> rebuild, per_row, scan, flags, probes, widgets, own, share, lsblk, smartctl;
    for (int i = 0; i < rounds; ++i) {
      const Round r = measure(*window);
      test::run_until_idle();
      rebuild.push_back(r.rebuild);
      per_row.push_back(r.rebuild / r.rows);
      scan.push_back(r.scan);
      flags.push_back(r.flags);
      probes.push_back(r.probes);
      widgets.push_back(r.widgets);
      own.push_back(r.own());
      share.push_back(100.0 * r.own() / r.parts());
      lsblk.push_back(ms_of([] { run(Command("lsblk").arg("-f").discard_output()); }));
      for (const auto& record : window->partitions)
        smartctl.push_back(ms_of([&] { run(Command("smartctl").arg("-H").arg(whole_disk(record.device)).discard_output()); }));
    }
    const double rows = static_cast<double>(window->partitions.size());
    // What the tools a rebuild must run cost by themselves: the listing and one query per row.
    const double tools = median(lsblk) + median(smartctl) * rows;
    std::printf("%7zu %5.0f | %8.1f %7.2f | %8.1f %6.1f %7.1f %7.1f | %6.1f %5.1f%% | %8.1f %9.2f %6.2f\n", n, rows,
                median(rebuild), median(per_row), median(scan), median(flags), median(probes), median(widgets),
                median(own), median(share), median(lsblk), median(smartctl), median(rebuild) / tools);
  }
  std::printf("\nlibblkid: probing and listing all devices; flags: /etc/fstab and /proc/mounts per device;\n"
              "probes: the USB test and the SMART query (two shell pipelines) and the mount point per row;\n"
              "widgets: removing the old rows and building the new ones; own = libblkid + flags + widgets,\n"
              "own %% of libblkid + flags + probes + widgets; smartctl: one smartctl -H, per device;\n"
              "ratio: rebuild / (lsblk -f + rows x smartctl -H)\n");
  window.reset();
  test::destroy_toplevels();
  loops.clear();
  return 0;
}
