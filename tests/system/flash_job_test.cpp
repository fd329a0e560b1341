// The writing job on real loop devices: what it leaves on the device and what it unmounts first.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/mounts.hpp"
#include "flash/flash_job.hpp"
#include "support/environment.hpp"
#include "support/flash_images.hpp"
#include "support/loop_device.hpp"
#include "support/stand_ins.hpp"

namespace kelvari::test {
namespace {

TEST(FlashJobOnLoopDevice, UnmountsTheTargetsPartitionsThenWritesTheImageByteForByte) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("parted");
  LoopDevice loop(48);
  loop.partition_gpt();
  loop.make_filesystem("ext4", "OLD", loop.partition(1));
  const std::string mount_dir = make_scratch_dir("mnt");
  loop.mount_at(mount_dir, loop.partition(1));
  ASSERT_TRUE(is_mounted(loop.partition(1)));

  const std::string dir = make_scratch_dir("images");
  const std::string image = dir + "/" + hostile_image_name();
  const std::string data = random_bytes(20 << 20, 6);
  write_file(image, data);

  StandIns stand_ins;
  stand_ins.pass_through("umount");
  // The write refuses to start while anything of the drive is still mounted.
  stand_ins.script("dd", "grep -qE '^" + loop.path() + "(p[0-9]+)? ' /proc/mounts && exit 7\n"
                         "PATH=$REAL_PATH exec dd \"$@\"");
  require_own_device(loop.path());
  const int status = run_flash_job(image, loop.path());

  EXPECT_EQ(status, 0);
  ASSERT_EQ(stand_ins.calls("dd").size(), 1u) << "the first write failed";
  EXPECT_EQ(stand_ins.calls("dd")[0].args,
            (std::vector<std::string>{"if=" + image, "of=" + loop.path(), "bs=4M", "status=progress", "conv=fsync"}));
  // The shell expanded the pattern to the drive and its partition.
  auto umount = stand_ins.calls("umount");
  ASSERT_EQ(umount.size(), 1u);
  const auto& targets = umount[0].args;
  EXPECT_NE(std::find(targets.begin(), targets.end(), loop.path()), targets.end());
  EXPECT_NE(std::find(targets.begin(), targets.end(), loop.partition(1)), targets.end());
  EXPECT_FALSE(is_mounted(loop.partition(1)));
  EXPECT_TRUE(loop.read_start(data.size()) == data) << "the device does not hold the image";
  EXPECT_FALSE(file_exists(dir + "/marker")) << "a part of the image path ran as a command";
  EXPECT_FALSE(file_exists("marker"));
}

}  // namespace
}  // namespace kelvari::test
