// Saving a loop device as an image file: the file holds the drive's bytes (after decompressing
// it with the real xz and zstd), the checksum line beside it is what sha256sum computes and what
// the image writer finds, and a file on the drive itself, a filesystem without room, and a stop
// are refused or cleaned up.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "flash/drive_image_job.hpp"
#include "flash/checksum.hpp"
#include "flash/image_source.hpp"
#include "support/environment.hpp"
#include "support/flash_images.hpp"
#include "support/loop_device.hpp"
#include "support/scratch_mount.hpp"

namespace kelvari::test {
namespace {

// Fills the device with image-like bytes, so that an image of zeros could not pass.
std::string fill(const LoopDevice& loop, std::size_t size) {
  require_own_device(loop.path());
  const std::string data = image_like_bytes(size, 21);
  const int fd = ::open(loop.path().c_str(), O_WRONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::pwrite(fd, data.data(), data.size(), 0), static_cast<ssize_t>(data.size()));
  EXPECT_EQ(::fsync(fd), 0);
  ::close(fd);
  return data;
}

class DriveImageJob : public testing::Test {
 protected:
  void SetUp() override { KELVARI_REQUIRE_ROOT(); }
};

struct FormatCase {
  const char* name;
  DriveImageFormat format;
  const char* unpack;  // the tool that decompresses it, or empty
};
void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

class DriveImageFormats : public DriveImageJob, public testing::WithParamInterface<FormatCase> {};

TEST_P(DriveImageFormats, TheFileHoldsTheDrivesBytesAndItsChecksumLine) {
  const FormatCase& c = GetParam();
  if (*c.unpack) KELVARI_REQUIRE_TOOL(c.unpack);
  LoopDevice loop(24);
  const std::string data = fill(loop, 24 << 20);
  const std::string file = make_scratch_dir("images") + "/stick" + drive_image_extension(c.format);
  DriveImageOptions options;
  options.format = c.format;
  options.write_checksum = true;
  options.xz_preset = 1;
  std::vector<WriteProgress> seen;
  const DriveImageResult result =
      run_drive_image_job(loop.path(), file, options, [&](const WriteProgress& p) { seen.push_back(p); });
  ASSERT_TRUE(result.ok()) << result.reason;
  EXPECT_EQ(result.bytes, data.size());
  EXPECT_EQ(result.file_bytes, std::filesystem::file_size(file));

  std::string unpacked = read_file(file);
  if (*c.unpack) {
    ASSERT_EQ(sh(Command(c.unpack).arg("-dc").arg("--").arg(file).str() + " > " + shell_word(file + ".raw")), 0);
    unpacked = read_file(file + ".raw");
  }
  EXPECT_TRUE(unpacked == data) << "the file does not hold the drive's bytes";
  if (c.format != DriveImageFormat::img) {
    EXPECT_LT(result.file_bytes, data.size()) << "not compressed";
  }
  // The image writer learns the size from the file before it writes it back.
  const ImageSize size = image_size(file);
  EXPECT_TRUE(size.known && size.bytes == data.size()) << size.error;

  EXPECT_EQ(result.checksum_file, file + ".sha256");
  EXPECT_EQ(sh("cd " + shell_word(std::filesystem::path(file).parent_path().string()) + " && " +
               Command("sha256sum").arg("-c").arg("--quiet").arg(file + ".sha256").str()),
            0);
  EXPECT_EQ(find_checksum(file).sha256, result.sha256);

  std::vector<WriteStep> steps;
  for (const auto& p : seen)
    if (steps.empty() || steps.back() != p.step) steps.push_back(p.step);
  EXPECT_EQ(steps, (std::vector<WriteStep>{WriteStep::writing, WriteStep::flushing, WriteStep::verifying}));
  EXPECT_EQ(seen.back().done, data.size());
}

INSTANTIATE_TEST_SUITE_P(Formats, DriveImageFormats,
                         testing::Values(FormatCase{"Img", DriveImageFormat::img, ""}, FormatCase{"Xz", DriveImageFormat::xz, "xz"},
                                         FormatCase{"Zstd", DriveImageFormat::zst, "zstd"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file in a filesystem of the drive being read (here on its partition) would be read into
// itself: refused, and nothing is created.
TEST_F(DriveImageJob, AFileOnTheDriveBeingReadIsRefused) {
  KELVARI_REQUIRE_TOOL("parted");
  LoopDevice loop(32);
  loop.partition_gpt();
  loop.make_filesystem("ext4", "SELF", loop.partition(1));
  const std::string mount_dir = make_scratch_dir("mnt");
  loop.mount_at(mount_dir, loop.partition(1));
  LoopDevice other(8);

  EXPECT_TRUE(file_on_drive(mount_dir + "/self.img", loop.path()));
  EXPECT_FALSE(file_on_drive(mount_dir + "/self.img", other.path()));
  EXPECT_FALSE(file_on_drive(scratch_dir() + "/x.img", loop.path()));
  const DriveImageResult result = run_drive_image_job(loop.path(), mount_dir + "/self.img", DriveImageOptions{});
  EXPECT_EQ(result.failure, DriveImageResult::Failure::same_drive);
  EXPECT_FALSE(file_exists(mount_dir + "/self.img"));

  // The other drive may be saved there.
  const DriveImageResult saved = run_drive_image_job(other.path(), mount_dir + "/other.img", DriveImageOptions{});
  EXPECT_TRUE(saved.ok()) << saved.reason;
}

// A plain image needs the drive's size in room, known before the start; a compressed one finds
// out while it is written, and the partial file goes.
TEST_F(DriveImageJob, TooLittleRoomIsSaidBeforeStartingOrWhenItRunsOut) {
  const ScratchMount small("tmpfs", "size=6m");
  LoopDevice loop(16);
  fill(loop, 16 << 20);
  DriveImageResult result = run_drive_image_job(loop.path(), small.dir() + "/big.img", DriveImageOptions{});
  EXPECT_EQ(result.failure, DriveImageResult::Failure::no_room);
  EXPECT_EQ(result.needed, 16u << 20);
  EXPECT_LE(result.available, 6u << 20);
  EXPECT_FALSE(file_exists(small.dir() + "/big.img")) << "a file was made";

  DriveImageOptions zstd;
  zstd.format = DriveImageFormat::zst;
  zstd.zstd_level = 1;
  result = run_drive_image_job(loop.path(), small.dir() + "/big.img.zst", zstd);
  EXPECT_EQ(result.failure, DriveImageResult::Failure::no_room) << result.reason;
  EXPECT_EQ(result.needed, 0u);
  EXPECT_FALSE(file_exists(small.dir() + "/big.img.zst"));
}

// A block device given as the file is not overwritten, and a stop ends the reading and removes
// its file.
TEST_F(DriveImageJob, ADeviceAsTheFileIsRefusedAndAStoppedImageLeavesNoFile) {
  LoopDevice loop(16), target(16);
  fill(loop, 16 << 20);
  const std::string before = target.read_start(1 << 20);
  DriveImageResult result = run_drive_image_job(loop.path(), target.path(), DriveImageOptions{});
  EXPECT_EQ(result.failure, DriveImageResult::Failure::target);
  EXPECT_TRUE(target.read_start(1 << 20) == before);

  std::stop_source stop;
  const std::string file = make_scratch_dir("stopped") + "/stick.img";
  result = run_drive_image_job(
      loop.path(), file, DriveImageOptions{},
      [&](const WriteProgress& p) {
        if (p.done > 0) stop.request_stop();
      },
      stop.get_token());
  EXPECT_EQ(result.failure, DriveImageResult::Failure::stopped);
  EXPECT_FALSE(file_exists(file));
}

}  // namespace
}  // namespace kelvari::test
