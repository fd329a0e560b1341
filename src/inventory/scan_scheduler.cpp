#include "inventory/scan_scheduler.hpp"

namespace kelvari {

unsigned ScanScheduler::ask() {
  ++asked_;
  if (running_) return 0;
  running_ = asked_;
  return running_;
}

ScanScheduler::Landing ScanScheduler::landed() {
  Landing landing;
  const bool asked_again = asked_ != running_;
  const bool older_than_rows = running_ < rows_asked_;
  landed_ = running_;
  running_ = 0;
  if (older_than_rows) {
    // It may show the state from before the action: the scan asked for then follows at once.
    landing.next = ask();
    return landing;
  }
  landing.show = true;
  landing.targets = targets_follow_ != 0;
  if (landed_ >= targets_follow_) targets_follow_ = 0;
  if (asked_again) landing.next = ask();
  return landing;
}

}  // namespace kelvari
