// Reading kernel uevent messages as the hot-plug monitor receives them from its socket.
#include <gtest/gtest.h>

#include <string>

#include "inventory/uevent_monitor.hpp"

namespace kelvari::test {
namespace {

using namespace std::string_literals;

TEST(Uevent, KernelMessagesAreReadAndOthersLeftOut) {
  const auto attach = parse_uevent(
      "change@/devices/virtual/block/loop3\0ACTION=change\0DEVPATH=/devices/virtual/block/loop3\0SUBSYSTEM=block\0"
      "MAJOR=7\0MINOR=3\0DEVNAME=loop3\0DEVTYPE=disk\0DISKSEQ=41\0SEQNUM=5012\0"s);
  ASSERT_TRUE(attach);
  EXPECT_EQ(attach->action, "change");
  EXPECT_EQ(attach->subsystem, "block");
  EXPECT_EQ(attach->devname, "loop3");
  EXPECT_EQ(attach->devtype, "disk");
  EXPECT_TRUE(changes_block_devices(*attach));

  const auto partition = parse_uevent(
      "add@/devices/pci0000:00/usb1/1-2/host6/target6:0:0/6:0:0:0/block/sdb/sdb1\0ACTION=add\0"
      "DEVPATH=/devices/pci0000:00/usb1/1-2/host6/target6:0:0/6:0:0:0/block/sdb/sdb1\0SUBSYSTEM=block\0"
      "DEVNAME=sdb1\0DEVTYPE=partition\0PARTN=1\0SEQNUM=5013"s);  // the last field without its NUL
  ASSERT_TRUE(partition);
  EXPECT_EQ(partition->devname, "sdb1");
  EXPECT_EQ(partition->devtype, "partition");
  EXPECT_TRUE(changes_block_devices(*partition));

  const auto usb = parse_uevent("add@/devices/pci0000:00/usb1/1-2\0ACTION=add\0SUBSYSTEM=usb\0DEVNAME=bus/usb/001/004\0"s);
  ASSERT_TRUE(usb);
  EXPECT_FALSE(changes_block_devices(*usb));
  const auto offline = parse_uevent("offline@/devices/virtual/block/loop3\0ACTION=offline\0SUBSYSTEM=block\0"s);
  ASSERT_TRUE(offline);
  EXPECT_FALSE(changes_block_devices(*offline));

  // udevd's own copies carry a binary header after "libudev".
  EXPECT_FALSE(parse_uevent("libudev\0\xfe\xed\xca\xfe\x28\0\0\0ACTION=add\0SUBSYSTEM=block\0"s));
  EXPECT_FALSE(parse_uevent(""s));
  EXPECT_FALSE(parse_uevent("add@/devices/x"s));             // a header and nothing else
  EXPECT_FALSE(parse_uevent("add@/devices/x\0SUBSYSTEM=block\0"s));  // no action
}

}  // namespace
}  // namespace kelvari::test
