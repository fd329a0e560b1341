// The SMART queries of a drive list's rounds, on a list of block devices written by the test
// and a smartctl stand-in (the machine's disks are never asked): each disk is asked once per
// round, answers are kept for the same medium for a while, and a round's late answers never
// reach the next one.
#include <gtest/gtest.h>
#include <glibmm/init.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/shell_command.hpp"
#include "inventory/drive_probes.hpp"
#include "support/block_entries.hpp"
#include "support/environment.hpp"
#include "support/main_loop.hpp"
#include "support/stand_ins.hpp"

namespace kelvari::test {
namespace {

using namespace std::chrono_literals;

const std::string passed = "SMART overall-health self-assessment test result: PASSED\n";

// Two partitions of one disk and a second disk, none of them real (sdy and sdz: no machine
// here has that many disks, and the stand-in answers for them).
std::vector<BlockEntry> disks(const std::string& medium = "7") {
  return {
      Dev("sdy", "8:240").medium(medium),
      Dev("sdy1", "8:241").of("sdy"),
      Dev("sdy2", "8:242").of("sdy"),
      Dev("sdz", "65:144").medium("8"),
  };
}

class DriveProbesTest : public testing::Test {
 protected:
  void SetUp() override { Glib::init(); }

  DriveProbes make(std::chrono::steady_clock::duration kept = 30s) {
    return DriveProbes([this](const std::string& device, Health health) { health_of[device].push_back(health); }, 4,
                       kept);
  }
  bool answered(const DriveProbes& probes) {
    return turn_main_loop_until([&] { return probes.pending() == 0; }, 10s);
  }

  std::map<std::string, std::vector<Health>> health_of;
  const std::vector<std::string> devices = {"/dev/sdy1", "/dev/sdy2", "/dev/sdz"};
};

TEST_F(DriveProbesTest, EachDiskIsAskedOnceAndAgainOnlyForANewMediumOrOnceTheAnswerIsOld) {
  StandIns tools;
  tools.add("smartctl", 0, passed);
  auto probes = make();
  bool done = false;
  probes.on_round_done([&] { done = true; });
  probes.start(devices, disks());
  ASSERT_TRUE(answered(probes));
  EXPECT_TRUE(done);
  EXPECT_EQ(tools.calls("smartctl").size(), 2u);
  for (const auto& device : devices) EXPECT_EQ(health_of[device], std::vector<Health>{Health::healthy}) << device;

  // Soon after, with the same media: every answer at once, nobody asked.
  health_of.clear();
  done = false;
  probes.start(devices, disks());
  EXPECT_EQ(probes.pending(), 0u);
  EXPECT_TRUE(done);
  EXPECT_EQ(health_of["/dev/sdy2"], std::vector<Health>{Health::healthy});
  EXPECT_EQ(tools.calls("smartctl").size(), 2u);

  // Another stick on sdy's node: sdy is asked again, sdz is not.
  probes.start(devices, disks("9"));
  ASSERT_TRUE(answered(probes));
  const auto calls = tools.calls("smartctl");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2].args, (std::vector<std::string>{"-H", "/dev/sdy"}));

  // A hot-plug event for a partition forgets its disk.
  probes.forget("sdy1", disks("9"));
  probes.forget("sdz");
  probes.start(devices, disks("9"));
  ASSERT_TRUE(answered(probes));
  ASSERT_EQ(tools.calls("smartctl").size(), 5u);
  std::set<std::string> asked;
  for (std::size_t i = 3; i < 5; ++i) asked.insert(tools.calls("smartctl")[i].args.at(1));
  EXPECT_EQ(asked, (std::set<std::string>{"/dev/sdy", "/dev/sdz"}));

  auto forgetful = make(0s);
  forgetful.start(devices, disks());
  ASSERT_TRUE(answered(forgetful));
  forgetful.start(devices, disks());
  ASSERT_TRUE(answered(forgetful));
  EXPECT_EQ(tools.calls("smartctl").size(), 9u);
}

TEST_F(DriveProbesTest, LateAnswerOfAnEarlierRoundIsDropped) {
  StandIns tools;
  // The first query is slow and says PASSED; every later one says FAILED at once.
  const std::string first = shell_word(scratch_dir() + "/first-query");
  tools.script("smartctl", "if mkdir " + first + " 2>/dev/null; then sleep 1; echo 'result: PASSED'; "
                           "else echo 'result: FAILED!'; fi");
  auto probes = make();
  const std::vector<std::string> one = {"/dev/sdz"};
  probes.start(one, disks());
  // The first query has taken the slow way (a second one started now cannot any more).
  ASSERT_TRUE(turn_main_loop_until([&] { return file_exists(scratch_dir() + "/first-query"); }, 5s));
  probes.start(one, disks());
  ASSERT_TRUE(answered(probes));
  turn_main_loop_for(1500ms);  // long past the slow answer
  EXPECT_EQ(health_of["/dev/sdz"], std::vector<Health>{Health::failed});
  EXPECT_EQ(tools.calls("smartctl").size(), 2u);
}

}  // namespace
}  // namespace kelvari::test
