// When the drive list reads the devices again. Reading every device takes as long as the
// slowest of them, so one scan runs at a time, off the interface thread; a scan asked for while
// one runs follows it. An action (a mount, an unmount, a format) rebuilds the rows at once from
// what it changed: a scan that began before it may bring the state from before, and is not
// shown but followed by a new one. After a hot-plug event the image writer's target list
// follows the scans until one asked after the event has come back.
#pragma once

namespace kelvari {

class ScanScheduler {
 public:
  // A scan is wanted: the number of the scan to start now, or 0 when one is under way (a new one
  // follows it).
  unsigned ask();
  // The rows were just rebuilt from the state of now.
  void rows_rebuilt() { rows_asked_ = asked_; }
  // A hot-plug event: the target list follows until a scan asked from now on has come back.
  void follow_targets() { targets_follow_ = asked_; }

  struct Landing {
    bool show = false;     // the scan is newer than the rows: show it
    bool targets = false;  // and the target list follows it
    unsigned next = 0;     // a scan to start now (0: none)
  };
  // The scan under way came back.
  Landing landed();

  bool running() const { return running_ != 0; }
  unsigned asked() const { return asked_; }
  unsigned landed_scans() const { return landed_; }

 private:
  unsigned asked_ = 0;
  unsigned running_ = 0;  // the scan under way, 0 when none
  unsigned landed_ = 0;   // the last scan that came back: every one asked up to it is done
  unsigned rows_asked_ = 0;
  unsigned targets_follow_ = 0;
};

}  // namespace kelvari
