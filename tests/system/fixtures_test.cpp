// The test fixtures themselves: they must make, format, mount and clean up only their own loop
// devices, and keep /etc/fstab changes inside the test's namespace.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/environment.hpp"
#include "support/loop_device.hpp"
#include "support/private_fstab.hpp"

namespace kelvari::test {
namespace {

TEST(Fixtures, LoopDeviceIsFormattedMountedAndDetachedAgain) {
  KELVARI_REQUIRE_ROOT();
  std::string path, image;
  {
    LoopDevice loop(32, "ext4", "FIXTURE");
    path = loop.path();
    image = loop.image();
    EXPECT_EQ(output_of("blkid -s LABEL -o value " + path), "FIXTURE\n");
    const std::string dir = make_scratch_dir("mnt");
    loop.mount_at(dir);
    EXPECT_NE(read_file("/proc/mounts").find(path + " " + dir + " ext4"), std::string::npos);
  }
  EXPECT_EQ(read_file("/proc/mounts").find(path + " "), std::string::npos);
  const std::string name = path.substr(path.rfind('/') + 1);
  // Tests running alongside may attach the freed number again, to an image of their own.
  EXPECT_NE(read_file("/sys/block/" + name + "/loop/backing_file"), image + "\n") << path << " is still attached";
}

TEST(Fixtures, DestructiveHelpersRefuseDevicesTheTestDidNotMake) {
  KELVARI_REQUIRE_ROOT();
  LoopDevice mine(16);
  EXPECT_NO_THROW(require_own_device(mine.path()));
  EXPECT_NO_THROW(require_own_device(mine.partition(1)));
  for (const char* other : {"/dev/vda", "/dev/sda", "/dev/sda1", "/dev/nvme0n1p1", "/dev/loop999"})
    EXPECT_THROW(require_own_device(other), std::runtime_error) << other;
  // Only an image of the test's own goes behind its device.
  EXPECT_THROW(mine.swap_image("/etc/fstab"), std::runtime_error);
  EXPECT_NO_THROW(require_own_device(mine.path()));
  // A loop device attached by someone else is not ours either, even though it is a loop device.
  const std::string image = make_scratch_dir("foreign") + "/foreign.img";
  write_file(image, std::string(1 << 20, '\0'));
  const std::string foreign = output_of("losetup -f --show " + image);
  ASSERT_EQ(foreign.rfind("/dev/loop", 0), 0u);
  const std::string node = foreign.substr(0, foreign.size() - 1);
  EXPECT_THROW(require_own_device(node), std::runtime_error);
  EXPECT_THROW(mine.make_filesystem("ext4", "", node), std::runtime_error);
  sh("losetup -d " + node);
}

TEST(Fixtures, PrivateFstabStaysInsideTheTestAndAllowsRenamingOverIt) {
  KELVARI_REQUIRE_ROOT();
  const std::string outside = read_file("/etc/fstab");
  {
    PrivateFstab fstab("# test\n");
    EXPECT_EQ(read_file("/etc/fstab"), "# test\n");
    write_file("/etc/fstab.new", "# replaced\n");
    ASSERT_EQ(std::rename("/etc/fstab.new", "/etc/fstab"), 0);
    EXPECT_EQ(fstab.read(), "# replaced\n");
    fstab.make_read_only();
    EXPECT_EQ(std::fopen("/etc/fstab", "a"), nullptr);
  }
  EXPECT_EQ(read_file("/etc/fstab"), outside);
  EXPECT_FALSE(file_exists("/etc/fstab.new"));
}

}  // namespace
}  // namespace kelvari::test
