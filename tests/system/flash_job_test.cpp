// The writing job on real loop devices: the bytes that arrive, the progress it reports, the
// read-back that catches a drive which lost a byte, broken xz images, write errors, and the
// unmount that frees exactly the chosen drive.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include "core/mounts.hpp"
#include "flash/flash_job.hpp"
#include "support/environment.hpp"
#include "support/flash_images.hpp"
#include "support/loop_device.hpp"
#include "support/scratch_mount.hpp"

namespace kelvari::test {
namespace {

struct Recorder {
  std::vector<WriteProgress> seen;
  std::function<void(const WriteProgress&)> callback() {
    return [this](const WriteProgress& progress) { seen.push_back(progress); };
  }
  std::vector<WriteStep> steps() const {
    std::vector<WriteStep> order;
    for (const auto& p : seen)
      if (order.empty() || order.back() != p.step) order.push_back(p.step);
    return order;
  }
  // The done counts of one step, in order.
  std::vector<std::uint64_t> done(WriteStep step) const {
    std::vector<std::uint64_t> values;
    for (const auto& p : seen)
      if (p.step == step) values.push_back(p.done);
    return values;
  }
};

bool rises_from_zero_to(const std::vector<std::uint64_t>& values, std::uint64_t total) {
  return !values.empty() && values.front() == 0 && values.back() == total &&
         std::is_sorted(values.begin(), values.end()) && values.size() > 2;
}

// Changes one byte on the drive behind the writer's back, as a stick that drops a write would.
void flip_byte(const LoopDevice& loop, std::uint64_t offset) {
  require_own_device(loop.path());
  const int fd = ::open(loop.path().c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  char byte = 0;
  ASSERT_EQ(::pread(fd, &byte, 1, static_cast<off_t>(offset)), 1);
  byte = static_cast<char>(byte ^ 0x20);
  ASSERT_EQ(::pwrite(fd, &byte, 1, static_cast<off_t>(offset)), 1);
  ASSERT_EQ(::fsync(fd), 0);
  ::close(fd);
}

struct ImageCase {
  const char* name;
  bool xz;
  int sector_size;
};
void PrintTo(const ImageCase& c, std::ostream* out) { *out << c.name; }

class ImageJob : public testing::Test {
 protected:
  void SetUp() override { KELVARI_REQUIRE_ROOT(); }

  // An image of `size` bytes under a hostile name, compressed with the real xz for an xz case.
  std::string make_image(std::size_t size, bool xz) {
    dir = make_scratch_dir("images");
    data = image_like_bytes(size, 7);
    const std::string plain = dir + "/" + hostile_image_name();
    if (!xz) {
      write_file(plain, data);
      return plain;
    }
    return write_xz(plain.substr(0, plain.size() - 4) + ".img", data, {"-0", "-T2", "--block-size=2MiB"});
  }

  std::string dir;
  std::string data;
};

class WriteImage : public ImageJob, public testing::WithParamInterface<ImageCase> {};

// The image does not fill its last logical block (also not on a drive with 4096-byte blocks),
// so its tail goes out without direct I/O.
TEST_P(WriteImage, ProgressRisesThroughEachStepAndTheDriveHoldsTheImage) {
  const ImageCase& c = GetParam();
  if (c.xz) KELVARI_REQUIRE_TOOL("xz");
  KELVARI_REQUIRE_TOOL("parted");
  LoopOptions options;
  options.sector_size = c.sector_size;
  LoopDevice loop(40, options);
  loop.partition_gpt();
  loop.make_filesystem("ext4", "OLD", loop.partition(1));
  const std::string mount_dir = make_scratch_dir("mnt");
  loop.mount_at(mount_dir, loop.partition(1));
  const std::string image = make_image((21 << 20) + 3 * 512 + 7, c.xz);

  Recorder recorder;
  require_own_device(loop.path());
  const WriteResult result = run_flash_job(image, loop.path(), WriteOptions{}, recorder.callback());

  EXPECT_TRUE(result.ok()) << result.reason << " at " << result.offset;
  EXPECT_TRUE(loop.read_start(data.size() + 4096) == data + std::string(4096, '\0'))
      << "the drive does not hold the image (and nothing after it)";
  EXPECT_EQ(recorder.steps(), (std::vector<WriteStep>{WriteStep::writing, WriteStep::flushing, WriteStep::verifying}));
  EXPECT_TRUE(rises_from_zero_to(recorder.done(WriteStep::writing), data.size()));
  EXPECT_TRUE(rises_from_zero_to(recorder.done(WriteStep::verifying), data.size()));
  for (const auto& p : recorder.seen) {
    if (p.step != WriteStep::flushing) {
      EXPECT_EQ(p.total, data.size());
    }
  }
  EXPECT_FALSE(is_mounted(loop.partition(1)));
  EXPECT_FALSE(file_exists(dir + "/marker")) << "a part of the image path ran as a command";
}

INSTANTIATE_TEST_SUITE_P(Images, WriteImage,
                         testing::Values(ImageCase{"Plain", false, 0}, ImageCase{"PlainOn4KDrive", false, 4096},
                                         ImageCase{"Xz", true, 0}, ImageCase{"XzOn4KDrive", true, 4096}),
                         [](const auto& info) { return std::string(info.param.name); });

// A byte the drive changed after the write: the read-back names it, for a plain image and for
// one compared with its decompressed stream; with the read-back turned off it goes unnoticed.
TEST_F(ImageJob, ReadBackNamesTheFirstByteTheDriveChanged) {
  struct Case {
    const char* what;
    bool xz, verify;
  };
  KELVARI_REQUIRE_TOOL("xz");
  for (const Case c : {Case{"plain", false, true}, Case{"xz", true, true}, Case{"not verified", false, false}}) {
    LoopDevice loop(16);
    const std::string image = make_image(9 << 20, c.xz);
    const std::uint64_t changed = (5 << 20) + 4099;
    WriteOptions options;
    options.verify = c.verify;
    bool hook_ran = false;
    options.before_verify = [&] {
      hook_ran = true;
      flip_byte(loop, changed);
    };
    Recorder recorder;
    require_own_device(loop.path());
    const WriteResult result = run_flash_job(image, loop.path(), options, recorder.callback());
    if (!c.verify) {
      EXPECT_TRUE(result.ok()) << c.what;
      EXPECT_FALSE(hook_ran) << c.what;
      EXPECT_TRUE(recorder.done(WriteStep::verifying).empty()) << c.what;
      continue;
    }
    EXPECT_EQ(result.failure, WriteResult::Failure::mismatch) << c.what;
    EXPECT_EQ(result.offset, changed) << c.what;
    // Everything before the changed byte was checked, nothing after it.
    const auto verified = recorder.done(WriteStep::verifying);
    ASSERT_FALSE(verified.empty()) << c.what;
    EXPECT_LE(verified.back(), changed) << c.what;
  }
}

// A download cut short is refused before the drive is touched; a flipped byte inside the
// compressed data stops the write where the decompressor finds it, with its message.
TEST_F(ImageJob, BrokenXzImageEndsWithTheDecompressorsMessage) {
  KELVARI_REQUIRE_TOOL("xz");
  LoopDevice loop(16);
  loop.make_filesystem("ext4", "KEEP");
  const std::string before = loop.read_start(2 << 20);
  const std::string xz = read_file(make_image(8 << 20, true));

  write_file(dir + "/cut.img.xz", xz.substr(0, xz.size() / 2));
  require_own_device(loop.path());
  WriteResult result = run_flash_job(dir + "/cut.img.xz", loop.path(), WriteOptions{});
  EXPECT_EQ(result.failure, WriteResult::Failure::image);
  EXPECT_EQ(result.reason, "Compressed data is corrupt");
  EXPECT_TRUE(loop.read_start(2 << 20) == before) << "the drive was touched";
  EXPECT_EQ(uuid_of(loop.path()).empty(), false);

  std::string flipped = xz;
  const std::size_t at = xz.size() * 3 / 4;
  flipped[at] = static_cast<char>(flipped[at] ^ 0x55);
  write_file(dir + "/flipped.img.xz", flipped);
  result = run_flash_job(dir + "/flipped.img.xz", loop.path(), WriteOptions{});
  EXPECT_EQ(result.failure, WriteResult::Failure::image);
  EXPECT_EQ(result.reason, "Compressed data is corrupt");
  EXPECT_GT(result.offset, 0u) << "the bytes before the fault were written";
  EXPECT_LT(result.offset, data.size());
}

// The drive's backing store runs out in the middle of the write, as a failing stick's flash
// does: the write stops there with the system's message, and does not start again.
TEST_F(ImageJob, AWriteErrorStopsTheWriteWhereItHappenedWithoutAnotherTry) {
  const ScratchMount small("tmpfs", "size=8m");
  LoopOptions options;
  options.backing_dir = small.dir();
  LoopDevice loop(32, options);
  const std::string image = make_image(24 << 20, false);
  Recorder recorder;
  require_own_device(loop.path());
  const WriteResult result = run_flash_job(image, loop.path(), WriteOptions{}, recorder.callback());

  EXPECT_EQ(result.failure, WriteResult::Failure::write);
  EXPECT_FALSE(result.reason.empty());
  EXPECT_GT(result.offset, 1u << 20);
  EXPECT_LE(result.offset, 8u << 20);
  const auto written = recorder.done(WriteStep::writing);
  EXPECT_TRUE(std::is_sorted(written.begin(), written.end())) << "the write started again";
  EXPECT_LE(written.back(), result.offset);
  EXPECT_EQ(recorder.steps(), std::vector<WriteStep>{WriteStep::writing});
  std::cout << "the drive said: " << result.reason << " at byte " << result.offset << "\n";
}

// Where the kernel refuses direct I/O (a file on a ramfs), the same single pass goes through the
// page cache, and so does the read-back, after the cache was dropped.
TEST_F(ImageJob, WithoutDirectIoTheWriteGoesThroughThePageCacheInOnePass) {
  const ScratchMount ramfs("ramfs", "");
  const std::string target = ramfs.dir() + "/target";
  write_file(target, "");
  const std::string image = make_image((3 << 20) + 5, false);
  Recorder recorder;
  const WriteResult result = write_image(image, target, WriteOptions{}, recorder.callback());
  EXPECT_TRUE(result.ok()) << result.reason;
  EXPECT_TRUE(read_file(target) == data);
  EXPECT_TRUE(rises_from_zero_to(recorder.done(WriteStep::writing), data.size()));
  EXPECT_TRUE(rises_from_zero_to(recorder.done(WriteStep::verifying), data.size()));
}

// The kernel refuses the exclusive open while a filesystem of the drive is mounted, so a mount
// that the unmount could not remove never has its drive written under it.
TEST_F(ImageJob, ADriveWithAMountedPartitionIsNotOpened) {
  KELVARI_REQUIRE_TOOL("parted");
  LoopDevice loop(32);
  loop.partition_gpt();
  loop.make_filesystem("ext4", "BUSY", loop.partition(1));
  loop.mount_at(make_scratch_dir("mnt"), loop.partition(1));
  const std::string before = loop.read_start(4 << 20);
  const std::string image = make_image(2 << 20, false);
  require_own_device(loop.path());
  const WriteResult result = write_image(image, loop.path(), WriteOptions{});
  EXPECT_EQ(result.failure, WriteResult::Failure::target);
  EXPECT_EQ(result.reason, "Device or resource busy");
  EXPECT_TRUE(loop.read_start(4 << 20) == before);
  EXPECT_TRUE(is_mounted(loop.partition(1)));
}

// loopN and loopN0 (as sda and sdaa): writing to the shorter one unmounts its partition from
// both places it is mounted, and leaves the other drive mounted and whole.
TEST_F(ImageJob, WriteUnmountsExactlyTheChosenDriveAndItsPartitions) {
  KELVARI_REQUIRE_TOOL("parted");
  // No kernel name begins with "loop0" but loop0 itself.
  auto first = std::make_unique<LoopDevice>(32);
  std::unique_ptr<LoopDevice> second;
  if (first->path() == "/dev/loop0") second = std::make_unique<LoopDevice>(32);
  LoopDevice& chosen = second ? *second : *first;
  chosen.partition_gpt();
  chosen.make_filesystem("ext4", "CHOSEN", chosen.partition(1));
  chosen.mount_at(make_scratch_dir("mnt"), chosen.partition(1));
  chosen.mount_at(make_scratch_dir("mnt"), chosen.partition(1));
  LoopOptions options;
  options.name_extends = chosen.path();
  LoopDevice neighbour(32, options);
  ASSERT_EQ(neighbour.path().rfind(chosen.path(), 0), 0u);
  neighbour.make_filesystem("ext4", "NEIGHBOUR");
  const std::string neighbour_dir = make_scratch_dir("mnt");
  neighbour.mount_at(neighbour_dir, neighbour.path());
  write_file(neighbour_dir + "/kept", "still here");

  const std::string image = make_image(4 << 20, false);
  require_own_device(chosen.path());
  const WriteResult result = run_flash_job(image, chosen.path(), WriteOptions{});

  EXPECT_TRUE(result.ok()) << result.reason;
  EXPECT_FALSE(is_mounted(chosen.partition(1)));
  EXPECT_TRUE(is_mounted(neighbour.path())) << neighbour.path() << " was unmounted too";
  EXPECT_EQ(read_file(neighbour_dir + "/kept"), "still here");
  EXPECT_TRUE(chosen.read_start(data.size()) == data);
}

}  // namespace
}  // namespace kelvari::test
