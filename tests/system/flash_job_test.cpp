// The writing job on real loop devices: the bytes that arrive from every compression, the
// progress it reports, the read-back that catches a drive which lost a byte, broken compressed
// images, write errors, the checksum computed during the write and the signature checked
// before it, the eject after it, the unmount that frees exactly the chosen drive, and the line
// each write leaves in the system log.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <optional>

#include "core/mounts.hpp"
#include "flash/flash_job.hpp"
#include "flash/image_source.hpp"
#include "support/environment.hpp"
#include "support/flash_images.hpp"
#include "support/loop_device.hpp"
#include "support/scratch_mount.hpp"
#include "support/stand_ins.hpp"
#include "support/system_log.hpp"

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
  EXPECT_EQ(result.reason, std::strerror(EBUSY)) << "the system's message, in the language in force";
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

struct Compression {
  const char* name;
  const char* tool;  // compress_with_tool's kind
  const char* program;
  bool size_known;
};
void PrintTo(const Compression& c, std::ostream* out) { *out << c.name; }

class CompressedImage : public ImageJob, public testing::WithParamInterface<Compression> {
 protected:
  std::string compressed(std::size_t size, std::uint32_t seed = 11) {
    dir = make_scratch_dir("packed");
    data = image_like_bytes(size, seed);
    const std::string plain = dir + "/void-live.img";
    write_file(plain, data);
    return compress_with_tool(plain, GetParam().tool);
  }
};

// Each compression decompressed while written, byte for byte, with the size from the format's
// own header where it has one; where it has none the fraction follows the compressed file.
TEST_P(CompressedImage, IsWrittenByteForByte) {
  KELVARI_REQUIRE_TOOL(GetParam().program);
  LoopDevice loop(24);
  const std::string image = compressed((9 << 20) + 517);
  const ImageSize size = image_size(image);
  EXPECT_TRUE(size.ok()) << size.error;
  EXPECT_EQ(size.known, GetParam().size_known);
  if (size.known) {
    EXPECT_EQ(size.bytes, data.size());
  }

  Recorder recorder;
  require_own_device(loop.path());
  const WriteResult result = run_flash_job(image, loop.path(), WriteOptions{}, recorder.callback());
  ASSERT_TRUE(result.ok()) << result.reason << " at " << result.offset;
  EXPECT_TRUE(loop.read_start(data.size() + 4096) == data + std::string(4096, '\0'));
  EXPECT_TRUE(rises_from_zero_to(recorder.done(WriteStep::verifying), data.size()));
  const WriteProgress last_write = [&] {
    WriteProgress last;
    for (const auto& p : recorder.seen)
      if (p.step == WriteStep::writing) last = p;
    return last;
  }();
  EXPECT_EQ(last_write.done, data.size());
  EXPECT_DOUBLE_EQ(progress_fraction(last_write), 1.0);
  EXPECT_EQ(last_write.file_total, read_file(image).size());
}

// A flipped byte in the middle of the compressed data stops the write where the decompressor
// finds it, with its message and the byte of the compressed file (zstd's walk over its frames
// for the size may find it first, before the drive is touched, and names that byte); a file cut
// in half is refused too.
TEST_P(CompressedImage, ACorruptFileStopsTheWriteWithTheLibrarysMessage) {
  KELVARI_REQUIRE_TOOL(GetParam().program);
  LoopDevice loop(24);
  const std::string image = compressed(8 << 20, 12);
  const std::string bytes = read_file(image);
  std::string flipped = bytes;
  for (std::size_t at = bytes.size() / 2; at < bytes.size() / 2 + 64; ++at) flipped[at] = static_cast<char>(flipped[at] ^ 0x5a);
  const std::string broken = dir + "/broken-" + image.substr(image.rfind('/') + 1);
  write_file(broken, flipped);
  require_own_device(loop.path());
  WriteResult result = run_flash_job(broken, loop.path(), WriteOptions{});
  EXPECT_EQ(result.failure, WriteResult::Failure::image);
  EXPECT_FALSE(result.reason.empty());
  if (result.compressed) {
    EXPECT_GT(result.file_offset, 0u);
    EXPECT_LE(result.file_offset, bytes.size());
  } else {
    EXPECT_EQ(result.offset, 0u);
    EXPECT_NE(result.reason.find(" at byte "), std::string::npos) << result.reason;
  }
  std::cout << GetParam().name << ": " << result.reason << " at byte " << result.offset << ", byte "
            << result.file_offset << " of the compressed file\n";

  const std::string cut = dir + "/cut-" + image.substr(image.rfind('/') + 1);
  write_file(cut, bytes.substr(0, bytes.size() / 2));
  result = run_flash_job(cut, loop.path(), WriteOptions{});
  EXPECT_NE(result.failure, WriteResult::Failure::none);
  EXPECT_FALSE(result.reason.empty());
}

INSTANTIATE_TEST_SUITE_P(Formats, CompressedImage,
                         testing::Values(Compression{"Gzip", "gz", "gzip", false},
                                         Compression{"Bzip2", "bz2", "bzip2", false},
                                         Compression{"Zstd", "zst", "zstd", true},
                                         Compression{"ZstdFromAPipe", "zst-pipe", "zstd", false},
                                         Compression{"Zip", "zip", "zip", true}, Compression{"Xz", "xz", "xz", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// gzip records no size beforehand: an image larger than the drive shows only when the drive is
// full, and the failure says that it did not fit.
TEST_F(ImageJob, ACompressedImageOfUnknownSizeThatDoesNotFitSaysSo) {
  KELVARI_REQUIRE_TOOL("gzip");
  LoopDevice loop(8);
  dir = make_scratch_dir("big");
  data = image_like_bytes(12 << 20, 5);
  write_file(dir + "/big.img", data);
  const std::string image = compress_with_tool(dir + "/big.img", "gz");
  require_own_device(loop.path());
  const WriteResult result = run_flash_job(image, loop.path(), WriteOptions{});
  EXPECT_EQ(result.failure, WriteResult::Failure::too_large);
  EXPECT_EQ(result.offset, 8u << 20);
}

// The checksum file in each of its forms, right and wrong; for a compressed image the checksum
// names the compressed file and covers its bytes.
TEST_F(ImageJob, TheChecksumIsComputedWhileWritingAndAWrongOneMeansADamagedImage) {
  KELVARI_REQUIRE_TOOL("xz");
  struct Case {
    const char* what;
    bool xz;
    std::string sums_name;
    std::function<std::string(const std::string& hash, const std::string& name)> line;
  };
  const std::vector<Case> cases = {
      {"sha256sum text", false, "sha256sum.txt", [](auto& h, auto& n) { return h + "  " + n + "\n"; }},
      {"sha256sum binary", false, "SHA256SUMS", [](auto& h, auto& n) { return h + " *" + n + "\n"; }},
      {"BSD", true, "sha256sum.txt", [](auto& h, auto& n) { return "SHA256 (" + n + ") = " + h + "\n"; }},
      {"per image", true, "", [](auto& h, auto& n) { return h + "  " + n + "\n"; }},
      // The line names the image without ".xz": the checksum of the decompressed bytes.
      {"decompressed", true, "sha256sum.txt",
       [](auto& h, auto& n) { return h + "  " + n.substr(0, n.size() - 3) + "\n"; }},
  };
  for (const auto& c : cases) {
    for (const bool right : {true, false}) {
      LoopDevice loop(16);
      const std::string image = make_image((6 << 20) + 11, c.xz);
      const std::string name = image.substr(image.rfind('/') + 1);
      const bool of_decompressed = std::string(c.what) == "decompressed";
      const std::string covered = of_decompressed ? data : read_file(image);
      std::string hash = sha256_hex(covered);
      if (!right) hash[10] = hash[10] == '0' ? '1' : '0';
      const std::string sums = dir + "/" + (c.sums_name.empty() ? name + ".sha256" : c.sums_name);
      write_file(sums, c.line(hash, name));
      require_own_device(loop.path());
      WriteOptions options;
      options.key_dir = dir + "/keys";
      const WriteResult result = run_flash_job(image, loop.path(), options);
      EXPECT_EQ(result.checksum_file, sums) << c.what;
      if (right) {
        EXPECT_TRUE(result.ok()) << c.what << ": " << result.reason;
        EXPECT_EQ(result.checksum, WriteResult::Checksum::matched) << c.what;
      } else {
        EXPECT_EQ(result.failure, WriteResult::Failure::checksum) << c.what;
        EXPECT_EQ(result.checksum, WriteResult::Checksum::mismatched) << c.what;
        EXPECT_EQ(result.expected_sha256, hash) << c.what;
        EXPECT_EQ(result.actual_sha256, sha256_hex(covered)) << c.what;
      }
    }
  }
}

// A write with its checksum long enough that the hash sets the pace and the drive is flushed
// beside the write: the drive holds the image and the checksum matches; where the drive's
// backing store runs out meanwhile, the write stops there with the system's message and no
// verdict on the checksum.
TEST_F(ImageJob, AChecksummedWriteFlushedAlongTheWayEndsWithTheImageOrTheDrivesError) {
  struct Case {
    const char* what;
    std::uint64_t room_mib;  // of the drive's backing store; 0: as large as the drive
  };
  for (const Case& c : {Case{"room", 0}, Case{"runs out", 48}}) {
    std::optional<ScratchMount> small;
    LoopOptions options;
    if (c.room_mib) {
      small.emplace("tmpfs", "size=" + std::to_string(c.room_mib) + "m");
      options.backing_dir = small->dir();
    }
    LoopDevice loop(80, options);
    const std::string image = make_image((72 << 20) + 5, false);
    const std::string name = image.substr(image.rfind('/') + 1);
    write_file(dir + "/sha256sum.txt", sha256_hex(data) + "  " + name + "\n");
    require_own_device(loop.path());
    WriteOptions write;
    write.key_dir = dir + "/keys";
    const WriteResult result = run_flash_job(image, loop.path(), write);
    if (!c.room_mib) {
      EXPECT_TRUE(result.ok()) << c.what << ": " << result.reason;
      EXPECT_EQ(result.checksum, WriteResult::Checksum::matched) << c.what;
      EXPECT_TRUE(loop.read_start(data.size()) == data) << c.what;
    } else {
      EXPECT_TRUE(result.failure == WriteResult::Failure::write || result.failure == WriteResult::Failure::flush)
          << c.what << ": " << static_cast<int>(result.failure);
      EXPECT_FALSE(result.reason.empty()) << c.what;
      EXPECT_EQ(result.checksum, WriteResult::Checksum::none) << c.what;
    }
  }
}

// A signed checksum file: a good signature is named in the result; a bad one refuses the write
// before the drive is unmounted or erased.
TEST_F(ImageJob, ABadSignatureRefusesTheWriteBeforeAnythingIsErased) {
  KELVARI_REQUIRE_TOOL("parted");
  const std::string image = make_image(3 << 20, false);
  const std::string name = image.substr(image.rfind('/') + 1);
  const std::string keys = make_scratch_dir("signify");
  const MinisignKey key = make_minisign_key();
  write_file(keys + "/void-release-test.pub", minisign_public_key_text(key));
  const std::string sums = sha256_hex(data) + "  " + name + "\n";
  write_file(dir + "/sha256sum.txt", sums);
  WriteOptions options;
  options.key_dir = keys;

  LoopDevice loop(16);
  loop.partition_gpt();
  loop.make_filesystem("ext4", "KEEP", loop.partition(1));
  loop.mount_at(make_scratch_dir("mnt"), loop.partition(1));
  const std::string before = loop.read_start(4 << 20);
  write_file(dir + "/sha256sum.sig", minisign_signature(key, sums + "\n"));
  require_own_device(loop.path());
  WriteResult result = run_flash_job(image, loop.path(), options);
  EXPECT_EQ(result.failure, WriteResult::Failure::signature);
  EXPECT_EQ(result.signed_by, "void-release-test");
  EXPECT_TRUE(loop.read_start(4 << 20) == before) << "the drive was touched";
  EXPECT_TRUE(is_mounted(loop.partition(1))) << "the drive was unmounted";

  write_file(dir + "/sha256sum.sig", minisign_signature(key, sums));
  result = run_flash_job(image, loop.path(), options);
  EXPECT_TRUE(result.ok()) << result.reason;
  EXPECT_EQ(result.checksum, WriteResult::Checksum::matched);
  EXPECT_EQ(result.signed_by, "void-release-test");
  EXPECT_TRUE(loop.read_start(data.size()) == data);
}

// A write is a destructive step: each leaves exactly one line in the system log, naming the drive
// and the image, as it ended; a write refused before the drive was touched leaves none.
TEST_F(ImageJob, EachWriteLeavesOneLineInTheSystemLogNamingTheDrive) {
  if (!in_private_mount_namespace()) GTEST_SKIP() << "needs a private mount namespace";
  KELVARI_REQUIRE_TOOL("xz");
  // The devices first: the log's /dev shows only the nodes that exist when it is made.
  const ScratchMount small("tmpfs", "size=8m");
  LoopOptions on_small;
  on_small.backing_dir = small.dir();
  LoopDevice failing(32, on_small);
  LoopDevice loop(32);
  const std::string image = make_image(20 << 20, false);
  const std::string xz = read_file(write_xz(dir + "/cut.img", data));
  write_file(dir + "/cut.img.xz", xz.substr(0, xz.size() / 2));
  require_own_device(loop.path());
  require_own_device(failing.path());
  SystemLog log;

  EXPECT_TRUE(run_flash_job(image, loop.path(), WriteOptions{}).ok());
  auto lines = log.messages(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], loop.path() + " (image " + loop.image() + ", 32.0 MiB): write of " + image + ": done");

  const WriteResult failed = run_flash_job(image, failing.path(), WriteOptions{});
  ASSERT_EQ(failed.failure, WriteResult::Failure::write);
  lines = log.messages(2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], failing.path() + " (image " + failing.image() + ", 32.0 MiB): write of " + image +
                          ": failed: write error at byte " + std::to_string(failed.offset) + ": " + failed.reason);

  EXPECT_EQ(run_flash_job(dir + "/cut.img.xz", loop.path(), WriteOptions{}).failure, WriteResult::Failure::image);
  EXPECT_EQ(log.messages(3, std::chrono::milliseconds(500)).size(), 2u) << "a refused write was logged";
  EXPECT_EQ(log.tags(), (std::vector<std::string>{"kelvari", "kelvari"}));
}

// eject runs only after a write that succeeded, with the drive as its one argument; a loop
// device, which no eject can take away, is reported as not ejected.
TEST_F(ImageJob, EjectRunsOnlyAfterASuccessfulWrite) {
  LoopDevice loop(16);
  const std::string image = make_image(2 << 20, false);
  const std::string name = image.substr(image.rfind('/') + 1);
  WriteOptions options;
  options.eject = true;
  options.key_dir = dir + "/keys";
  require_own_device(loop.path());
  {
    StandIns stand_ins;
    stand_ins.add("eject");
    write_file(dir + "/sha256sum.txt", std::string(64, 'e') + "  " + name + "\n");
    WriteResult result = run_flash_job(image, loop.path(), options);
    EXPECT_EQ(result.failure, WriteResult::Failure::checksum);
    EXPECT_EQ(result.eject, WriteResult::Eject::not_asked);
    EXPECT_TRUE(stand_ins.calls("eject").empty()) << "ejected after a failed write";

    write_file(dir + "/sha256sum.txt", sha256_hex(data) + "  " + name + "\n");
    result = run_flash_job(image, loop.path(), options);
    EXPECT_TRUE(result.ok()) << result.reason;
    EXPECT_EQ(result.eject, WriteResult::Eject::ejected);
    ASSERT_EQ(stand_ins.calls("eject").size(), 1u);
    EXPECT_EQ(stand_ins.calls("eject")[0].args, std::vector<std::string>{loop.path()});
  }
  {
    StandIns stand_ins;
    stand_ins.script("eject", "echo \"eject: unable to eject $1\" >&2; exit 1");
    const WriteResult result = run_flash_job(image, loop.path(), options);
    EXPECT_TRUE(result.ok()) << result.reason;
    EXPECT_EQ(result.eject, WriteResult::Eject::not_possible);
    EXPECT_EQ(result.eject_reason, "eject: unable to eject " + loop.path());
    EXPECT_TRUE(loop.read_start(data.size()) == data) << "the loop device was detached";
  }
}

}  // namespace
}  // namespace kelvari::test
