// What a destructive step leaves in the system log, read back from a /dev/log socket of the
// test's own: one line under the name "kelvari" naming the device by node, model or image file,
// size and serial number, what was done and how it ended.
#include <gtest/gtest.h>

#include "inventory/destructive_log.hpp"
#include "support/environment.hpp"
#include "support/loop_device.hpp"
#include "support/system_log.hpp"

namespace kelvari::test {
namespace {

TEST(SystemLogLine, NamesTheDeviceWhatWasDoneAndHowItEnded) {
  KELVARI_REQUIRE_ROOT();
  if (!in_private_mount_namespace()) GTEST_SKIP() << "needs a private mount namespace";
  const LoopDevice loop(32);
  SystemLog log;
  log_destructive_step(loop.path(), "format as ext4 with the label \"DATA\"", true);
  log_destructive_step(loop.path(), "write of /srv/void.iso", false, "write error at byte 4096: Input/output error");
  const auto lines = log.messages(2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], loop.path() + " (image " + loop.image() + ", 32.0 MiB): format as ext4 with the label \"DATA\": done");
  EXPECT_EQ(lines[1], loop.path() + " (image " + loop.image() +
                          ", 32.0 MiB): write of /srv/void.iso: failed: write error at byte 4096: Input/output error");
  EXPECT_EQ(log.tags(), (std::vector<std::string>{"kelvari", "kelvari"}));
}

}  // namespace
}  // namespace kelvari::test
