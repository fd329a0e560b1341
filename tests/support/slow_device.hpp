// A loop device of the test made as slow as a cheap USB stick, for this test process only: a
// block-I/O cgroup of the process's own throttles its reads and writes of that one device, so a
// write lasts long enough for its progress to be watched. The process goes back to its former
// group, and the group is removed, when the fixture goes away.
#pragma once

#include <cstdint>
#include <string>

#include "support/loop_device.hpp"

namespace kelvari::test {

class SlowDevice {
 public:
  // Throttles the device to bytes_per_second each way. Throws when it cannot.
  SlowDevice(const LoopDevice& loop, std::uint64_t bytes_per_second);
  ~SlowDevice();
  SlowDevice(const SlowDevice&) = delete;
  SlowDevice& operator=(const SlowDevice&) = delete;

  // Whether this machine lets a process throttle a device (the blkio controller of cgroup v1,
  // or io of cgroup v2, writable).
  static bool available();

 private:
  std::string group_;
  std::string former_group_;
};

// Skips the calling test unless devices can be throttled.
#define KELVARI_REQUIRE_THROTTLING()                                                               \
  do {                                                                                             \
    if (!::kelvari::test::SlowDevice::available())                                                 \
      GTEST_SKIP() << "needs a writable blkio (cgroup v1) or io (cgroup v2) controller to slow a " \
                      "device down";                                                               \
  } while (0)

}  // namespace kelvari::test
