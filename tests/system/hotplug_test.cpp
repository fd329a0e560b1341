// The hot-plug monitor on the kernel's real uevent socket: attaching a loop device made by the
// test, and writing a partition table to it, reach the handler by themselves within the time a
// user would wait, after the quiet spell.
#include <gtest/gtest.h>
#include <glibmm/init.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "inventory/uevent_monitor.hpp"
#include "support/environment.hpp"
#include "support/loop_device.hpp"
#include "support/main_loop.hpp"

namespace kelvari::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(HotPlug, AttachingAndPartitioningALoopDeviceIsHeardAfterTheQuietSpell) {
  KELVARI_REQUIRE_ROOT();
  Glib::init();
  // Every test process of the suite attaches loop devices: the handler hears theirs too.
  std::vector<Uevent> heard;
  std::vector<Clock::time_point> calls;
  UeventMonitor monitor([&](const std::vector<Uevent>& events) {
    heard.insert(heard.end(), events.begin(), events.end());
    calls.push_back(Clock::now());
  });
  ASSERT_TRUE(monitor.listening());
  const auto names = [&](const std::string& name) {
    return std::any_of(heard.begin(), heard.end(), [&](const Uevent& e) { return e.devname == name; });
  };

  const auto attached = Clock::now();
  auto loop = std::make_unique<LoopDevice>(32);
  const std::string name = loop->path().substr(5);
  ASSERT_TRUE(turn_main_loop_until([&] { return names(name); }, 2s)) << name << " was not heard";
  EXPECT_GE(calls.back() - attached, 250ms);

  loop->partition_gpt();
  EXPECT_TRUE(turn_main_loop_until([&] { return names(name + "p1"); }, 2s)) << name << "p1 was not heard";

  heard.clear();
  loop.reset();  // detached
  // Another process may attach and partition the freed number at once: what must be heard is
  // the removal of our partition, whatever comes after it.
  const auto removal_heard = [&] {
    return std::any_of(heard.begin(), heard.end(),
                       [&](const Uevent& e) { return e.devname == name + "p1" && e.action == "remove"; });
  };
  EXPECT_TRUE(turn_main_loop_until(removal_heard, 2s)) << name << "p1's removal was not heard";
}

}  // namespace
}  // namespace kelvari::test
