// The order of the drive list's scans: one at a time, none shown that is older than the rows,
// and the target list following a hot-plug event until a scan asked after it has come back.
#include <gtest/gtest.h>

#include "inventory/scan_scheduler.hpp"

namespace kelvari {
namespace {

TEST(ScanScheduler, OneScanAtATimeAndOneFollowsWhateverWasAskedMeanwhile) {
  ScanScheduler scans;
  EXPECT_EQ(scans.ask(), 1u);
  EXPECT_TRUE(scans.running());
  EXPECT_EQ(scans.ask(), 0u);
  EXPECT_EQ(scans.ask(), 0u);
  const auto first = scans.landed();
  EXPECT_TRUE(first.show);
  EXPECT_EQ(first.next, 4u);  // one scan for the two asked meanwhile
  const auto second = scans.landed();
  EXPECT_TRUE(second.show);
  EXPECT_EQ(second.next, 0u);
  EXPECT_FALSE(scans.running());
  EXPECT_EQ(scans.landed_scans(), 4u);
}

TEST(ScanScheduler, AScanOlderThanTheRowsIsNotShownButFollowed) {
  ScanScheduler scans;
  scans.ask();
  // An action rebuilds the rows after the scan began, and asks for another.
  EXPECT_EQ(scans.ask(), 0u);
  scans.rows_rebuilt();
  const auto stale = scans.landed();
  EXPECT_FALSE(stale.show);
  EXPECT_NE(stale.next, 0u);
  const auto fresh = scans.landed();
  EXPECT_TRUE(fresh.show);
}

TEST(ScanScheduler, TheTargetListFollowsUntilAScanAskedAfterTheEventCameBack) {
  ScanScheduler scans;
  scans.ask();
  scans.ask();  // the event's scan, after the running one
  scans.follow_targets();
  const auto before = scans.landed();
  EXPECT_TRUE(before.targets);  // nearer than nothing
  const auto after = scans.landed();
  EXPECT_TRUE(after.targets);
  scans.ask();
  EXPECT_FALSE(scans.landed().targets);
}

}  // namespace
}  // namespace kelvari
