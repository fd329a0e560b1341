// The image writer's pieces that need no drive: reading plain and compressed images as the
// bytes that go onto the drive (with the decompressor's own words for a broken download), the
// file's hash taken from the same reads, the drive image's read-ahead, and which nodes of a
// drive sysfs names for the unmount before a write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <tuple>

#include "core/language.hpp"
#include "flash/block_io.hpp"
#include "flash/image_source.hpp"
#include "flash/read_ahead.hpp"
#include "flash/write_target.hpp"
#include "support/environment.hpp"
#include "support/flash_images.hpp"
#include "support/loop_device.hpp"

namespace kelvari {
namespace {

using test::make_scratch_dir;
using test::write_file;

// Everything an image source hands out, read in odd-sized pieces.
std::string read_all(ImageSource& source, std::string& error) {
  std::string out;
  std::vector<char> buffer(300007);
  for (;;) {
    const auto got = source.read(buffer.data(), buffer.size(), error);
    if (got < 0) return out;
    if (got == 0) return out;
    out.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

// The name's last ending, in any case, picks the decompressor; what is left of the name is what a
// checksum file calls the decompressed image.
TEST(ImageSource, TheNamesEndingPicksTheDecompressorAndNamesTheDecompressedImage) {
  struct Case {
    std::string name;
    ImageFormat format;
    std::string decompressed;
  };
  for (const auto& c : std::vector<Case>{{"void-rpi-aarch64-20250202.img.xz", ImageFormat::xz, "void-rpi-aarch64-20250202.img"},
                                         {"VOID.IMG.XZ", ImageFormat::xz, "VOID.IMG"},
                                         {"debian.img.GZ", ImageFormat::gzip, "debian.img"},
                                         {"x.img.bz2", ImageFormat::bzip2, "x.img"},
                                         {"arch.img.zst", ImageFormat::zstd, "arch.img"},
                                         {"raspios.zip", ImageFormat::zip, "raspios"},
                                         {"void.iso", ImageFormat::plain, ""},
                                         {"disk.raw", ImageFormat::plain, ""},
                                         {"x.xz.iso", ImageFormat::plain, ""},
                                         {"x.gz.iso", ImageFormat::plain, ""},
                                         {"xz", ImageFormat::plain, ""},
                                         {"zip", ImageFormat::plain, ""},
                                         // An ending alone is a compressed file without a name to give.
                                         {".xz", ImageFormat::xz, ""}}) {
    EXPECT_EQ(image_format(c.name), c.format) << c.name;
    EXPECT_EQ(decompressed_name(c.name), c.decompressed) << c.name;
  }
}

TEST(ImageSource, PlainImageIsReadAsItIs) {
  const std::string path = make_scratch_dir("images") + "/" + test::hostile_image_name();
  const std::string data = test::random_bytes(1000003, 1);
  write_file(path, data);
  EXPECT_EQ(image_size(path).bytes, data.size());
  std::string error;
  auto source = ImageSource::open(path, error);
  ASSERT_TRUE(source) << error;
  EXPECT_EQ(source->size(), data.size());
  EXPECT_TRUE(read_all(*source, error) == data);
  EXPECT_EQ(error, "");
}

// The file's hash comes from the chunks read for the write, each handed to the hasher while the
// writer uses it: an image of many more chunks than are kept at once, taken in pieces of every
// size the writer asks for (as its blocks grow and shrink), hashes as the file does, and each
// piece holds the file's bytes at its place; also when the first chunks were read ahead for the
// hasher before the first read (as before a write, while the drive is unmounted). (Reading is
// faster than hashing once the buffers are in use, so a chunk read again before it was hashed
// would change the hash.)
TEST(ImageSource, APlainImageHashedWhileItIsReadGivesTheFilesBytesAndHash) {
  const std::string path = make_scratch_dir("images") + "/hashed.iso";
  // Each MiB different from the others, so that no chunk hashes as another would.
  const std::string random = test::random_bytes(1 << 20, 7);
  std::string data;
  for (std::uint32_t mib = 0; mib < 160; ++mib) {
    data += random;
    std::memcpy(data.data() + data.size() - random.size(), &mib, sizeof mib);
  }
  data += random.substr(0, 4097);
  write_file(path, data);
  for (const bool ahead : {false, true}) {
    std::string error;
    auto source = ImageSource::open(path, error, true);
    ASSERT_TRUE(source) << error;
    if (ahead) source->read_ahead_for_hash();
    std::vector<char> unused(4 << 20);
    const std::vector<std::size_t> sizes = {256 << 10, 512 << 10, 4 << 20, 1 << 20, 4 << 20, 4 << 20, 300007};
    std::uint64_t at = 0;
    bool same = true;
    for (std::size_t i = 0; at < data.size(); ++i) {
      const char* piece = nullptr;
      const auto got = source->read_view(unused.data(), sizes[i % sizes.size()], piece, error);
      ASSERT_GT(got, 0) << error << " at byte " << at << (ahead ? ", read ahead" : "");
      same &= data.compare(at, static_cast<std::size_t>(got), piece, static_cast<std::size_t>(got)) == 0;
      at += static_cast<std::uint64_t>(got);
    }
    EXPECT_TRUE(same) << "a piece held other bytes than the file's at its place" << (ahead ? ", read ahead" : "");
    EXPECT_EQ(at, data.size());
    EXPECT_EQ(source->file_sha256(error), test::sha256_hex(data)) << error << (ahead ? ", read ahead" : "");
  }
}

// The drive image reads ahead on a thread of its own: every byte in its order through many
// rounds of its few buffers, the end where the drive ends short of its size, and a read's
// error after the blocks read before it. Stopping with blocks still ahead waits for the reader.
TEST(ReadAhead, HandsOutTheBytesInOrderThenTheEndOrTheReadsError) {
  const std::string dir = make_scratch_dir("read-ahead");
  const std::string data = test::random_bytes((5 << 20) + 123, 9);
  write_file(dir + "/drive", data);
  struct Case {
    std::uint64_t size;  // asked for
    std::size_t block, depth;
  };
  for (const Case& c : std::vector<Case>{{data.size(), 64 << 10, 3}, {data.size() + (1 << 20), 1 << 20, 4}, {4097, 4096, 2}}) {
    const FileDescriptor fd(::open((dir + "/drive").c_str(), O_RDONLY | O_CLOEXEC));
    ReadAhead reader(fd.get(), c.size, c.block, c.depth);
    ASSERT_TRUE(reader.valid());
    std::string got;
    int error = 0;
    for (;;) {
      const char* block = nullptr;
      const auto n = reader.next(block, error);
      ASSERT_GE(n, 0) << std::strerror(error);
      if (n == 0) break;
      EXPECT_LE(static_cast<std::size_t>(n), c.block);
      got.append(block, static_cast<std::size_t>(n));
    }
    const std::size_t expected = static_cast<std::size_t>(std::min<std::uint64_t>(c.size, data.size()));
    EXPECT_TRUE(got == data.substr(0, expected)) << "block " << c.block << ": " << got.size() << " bytes";
  }

  {
    // A directory refuses read(): the error comes as the first block.
    const FileDescriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ReadAhead reader(fd.get(), 1 << 20, 4096, 2);
    const char* block = nullptr;
    int error = 0;
    EXPECT_EQ(reader.next(block, error), -1);
    EXPECT_EQ(error, EISDIR);
  }
  {
    const FileDescriptor fd(::open((dir + "/drive").c_str(), O_RDONLY | O_CLOEXEC));
    ReadAhead reader(fd.get(), data.size(), 4096, 4);
    const char* block = nullptr;
    int error = 0;
    ASSERT_EQ(reader.next(block, error), 4096);
    EXPECT_EQ(std::string(block, 4096), data.substr(0, 4096));
  }
}

// One stream in one block, several blocks (as `xz -T` makes them, decoded in parallel), and two
// streams one after the other, as `cat a.xz b.xz` gives.
TEST(ImageSource, XzImageGivesItsDecompressedSizeAndBytes) {
  KELVARI_REQUIRE_TOOL("xz");
  const std::string dir = make_scratch_dir("xz");
  const std::string first = test::image_like_bytes(3 << 20, 2), second = test::image_like_bytes(1 << 20, 3);
  struct Case {
    const char* what;
    std::string path, data;
  };
  const std::string concatenated = dir + "/both.img.xz";
  const std::string first_xz = test::write_xz(dir + "/first.img", first, {"-T2", "--block-size=1MiB"});
  const std::string second_xz = test::write_xz(dir + "/second.img", second);
  write_file(concatenated, test::read_file(first_xz) + test::read_file(second_xz));
  const std::vector<Case> cases = {
      {"one block", second_xz, second},
      {"several blocks", first_xz, first},
      {"two streams", concatenated, first + second},
  };
  for (const auto& c : cases) {
    const ImageSize size = image_size(c.path);
    EXPECT_TRUE(size.ok()) << c.what << ": " << size.error;
    EXPECT_EQ(size.bytes, c.data.size()) << c.what;
    std::string error;
    auto source = ImageSource::open(c.path, error);
    ASSERT_TRUE(source) << c.what << ": " << error;
    EXPECT_EQ(source->size(), c.data.size()) << c.what;
    EXPECT_TRUE(read_all(*source, error) == c.data) << c.what;
    EXPECT_EQ(error, "") << c.what;
  }
}

// Files made by parallel compressors or by `cat` hold several gzip members, bzip2 streams or
// zstd frames one after the other; every one of them is decompressed, and hashed as read.
TEST(ImageSource, EveryMemberStreamAndFrameOfAConcatenatedFileIsRead) {
  const std::string dir = make_scratch_dir("concatenated");
  const std::string first = test::image_like_bytes((2 << 20) + 3, 5), second = test::image_like_bytes(700001, 6);
  write_file(dir + "/a.img", first);
  write_file(dir + "/b.img", second);
  for (const auto& [kind, tool, known] : std::vector<std::tuple<std::string, std::string, bool>>{
           {"gz", "gzip", false}, {"bz2", "bzip2", false}, {"zst", "zstd", true}}) {
    if (!test::have_tool(tool)) continue;
    const std::string both =
        test::read_file(test::compress_with_tool(dir + "/a.img", kind)) + test::read_file(test::compress_with_tool(dir + "/b.img", kind));
    const std::string path = dir + "/both.img." + kind;
    write_file(path, both);
    const ImageSize size = image_size(path);
    EXPECT_TRUE(size.ok()) << kind << ": " << size.error;
    EXPECT_EQ(size.known, known) << kind;
    if (known) {
      EXPECT_EQ(size.bytes, first.size() + second.size()) << kind;
    }
    std::string error;
    auto source = ImageSource::open(path, error, true);
    ASSERT_TRUE(source) << kind << ": " << error;
    EXPECT_TRUE(read_all(*source, error) == first + second) << kind << ": " << error;
    EXPECT_EQ(source->file_sha256(error), test::sha256_hex(both)) << kind;
  }
}

// An empty file is no gzip or bzip2 file: reading it fails as a file cut short does, rather than
// writing nothing and calling it done.
TEST(ImageSource, AnEmptyGzipOrBzip2FileIsCutShort) {
  const std::string dir = make_scratch_dir("empty");
  for (const auto& [name, message] : std::vector<std::pair<std::string, std::string>>{
           {"x.img.gz", "unexpected end of file"}, {"x.img.bz2", "compressed file ends unexpectedly"}}) {
    write_file(dir + "/" + name, "");
    std::string error;
    auto source = ImageSource::open(dir + "/" + name, error);
    ASSERT_TRUE(source) << error;
    EXPECT_FALSE(source->size_known());
    std::vector<char> buffer(4096);
    EXPECT_EQ(source->read(buffer.data(), buffer.size(), error), -1) << name;
    EXPECT_EQ(error, message) << name;
  }
}

// A zip is an image when it holds exactly one file (folders aside); its size comes from the
// central directory, and its checksum covers the whole archive as downloaded.
TEST(ImageSource, AZipHoldingOneImageIsReadAndOneHoldingTwoIsRefused) {
  KELVARI_REQUIRE_TOOL("zip");
  const std::string dir = make_scratch_dir("zip");
  const std::string data = test::image_like_bytes((3 << 20) + 9, 7);
  std::filesystem::create_directories(dir + "/inner/images");
  write_file(dir + "/inner/images/raspios.img", data);
  write_file(dir + "/inner/README", "read me");
  ASSERT_EQ(test::sh("cd " + shell_word(dir + "/inner") + " && zip -q -r ../one.zip images"), 0);
  ASSERT_EQ(test::sh("cd " + shell_word(dir + "/inner") + " && zip -q -r ../two.zip images README"), 0);
  const ImageSize size = image_size(dir + "/one.zip");
  EXPECT_TRUE(size.ok() && size.known) << size.error;
  EXPECT_EQ(size.bytes, data.size());
  std::string error;
  auto source = ImageSource::open(dir + "/one.zip", error, true);
  ASSERT_TRUE(source) << error;
  EXPECT_TRUE(read_all(*source, error) == data) << error;
  EXPECT_EQ(source->file_sha256(error), test::sha256_hex(test::read_file(dir + "/one.zip")));

  EXPECT_EQ(image_size(dir + "/two.zip").error, "the zip archive holds 2 files, not one image");
  EXPECT_FALSE(ImageSource::open(dir + "/two.zip", error));
  EXPECT_EQ(error, "the zip archive holds 2 files, not one image");
}

// A download cut short, a flipped byte inside the compressed data, and a file that only has the
// name of an xz image: each is refused with what xz itself says about it.
TEST(ImageSource, BrokenXzImageIsRefusedWithTheDecompressorsMessage) {
  KELVARI_REQUIRE_TOOL("xz");
  const std::string dir = make_scratch_dir("xz");
  const std::string good = test::read_file(test::write_xz(dir + "/good.img", test::image_like_bytes(2 << 20, 4)));
  std::string flipped = good;
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x55);
  struct Case {
    const char* what;
    std::string content;
    bool size_known;  // the index at the end is intact, so only the decoding finds the fault
    std::string message;
  };
  const std::vector<Case> cases = {
      {"truncated", good.substr(0, good.size() / 3), false, "Compressed data is corrupt"},
      {"flipped byte", flipped, true, "Compressed data is corrupt"},
      {"not xz", "just some text that is no xz stream at all\n", false, "File format not recognized"},
  };
  for (const auto& c : cases) {
    const std::string path = dir + "/" + c.what + ".img.xz";
    write_file(path, c.content);
    const ImageSize size = image_size(path);
    std::string error;
    auto source = ImageSource::open(path, error);
    if (!c.size_known) {
      EXPECT_FALSE(size.ok()) << c.what;
      EXPECT_EQ(size.error, c.message) << c.what;
      EXPECT_FALSE(source) << c.what;
      EXPECT_EQ(error, c.message) << c.what;
      continue;
    }
    ASSERT_TRUE(source) << c.what << ": " << error;
    read_all(*source, error);
    EXPECT_EQ(error, c.message) << c.what;
  }
}

// The system's message reads in the language in force, as the C library's catalogue has it.
TEST(ImageSource, MissingImageIsRefusedWithTheSystemsMessage) {
  const std::string path = make_scratch_dir("images") + "/gone.iso";
  for (const char* language : {english, german}) {
    set_language(language);
    const std::string message = std::strerror(ENOENT);
    EXPECT_EQ(image_size(path).error, message) << language;
    std::string error;
    EXPECT_FALSE(ImageSource::open(path, error));
    EXPECT_EQ(error, message) << language;
  }
  set_language(english);
  EXPECT_EQ(image_size(path).error, "No such file or directory");
  set_language(german);
}

// A sysfs tree of the test's own: a disk with two partitions, a neighbour whose name begins with
// the disk's (sda and sdaa, loop1 and loop10), and an entry under the disk that is no partition.
class FakeSysfs : public testing::Test {
 protected:
  void SetUp() override { root = make_scratch_dir("sys"); }
  void disk(const std::string& name, const std::string& sectors = "0", const std::string& model = "") {
    std::filesystem::create_directories(root + "/block/" + name);
    std::filesystem::create_directories(root + "/class/block");
    std::filesystem::create_directory_symlink(root + "/block/" + name, root + "/class/block/" + name);
    write_file(root + "/block/" + name + "/size", sectors + "\n");
    if (!model.empty()) {
      std::filesystem::create_directories(root + "/block/" + name + "/device");
      write_file(root + "/block/" + name + "/device/model", model);
    }
  }
  void partition(const std::string& disk_name, const std::string& name) {
    std::filesystem::create_directories(root + "/block/" + disk_name + "/" + name);
    write_file(root + "/block/" + disk_name + "/" + name + "/partition", "1\n");
  }
  std::string root;
};

TEST_F(FakeSysfs, DriveNodesAreTheDiskAndItsOwnPartitionsOnly) {
  disk("sda");
  partition("sda", "sda2");
  partition("sda", "sda1");
  disk("sdaa");
  partition("sdaa", "sdaa1");
  disk("loop1");
  disk("loop10");
  partition("loop10", "loop10p1");
  // Not a partition, although its name begins with the disk's.
  std::filesystem::create_directories(root + "/block/loop1/loop1-not-a-partition");
  disk("cciss!c0d0");
  partition("cciss!c0d0", "cciss!c0d0p1");

  EXPECT_EQ(drive_nodes("/dev/sda", root), (std::vector<std::string>{"/dev/sda", "/dev/sda1", "/dev/sda2"}));
  EXPECT_EQ(drive_nodes("/dev/loop1", root), (std::vector<std::string>{"/dev/loop1"}));
  EXPECT_EQ(drive_nodes("/dev/loop10", root), (std::vector<std::string>{"/dev/loop10", "/dev/loop10p1"}));
  EXPECT_EQ(drive_nodes("/dev/cciss/c0d0", root),
            (std::vector<std::string>{"/dev/cciss/c0d0", "/dev/cciss/c0d0p1"}));
  // A device sysfs does not know is unmounted by its own node alone.
  EXPECT_EQ(drive_nodes("/dev/gone", root), (std::vector<std::string>{"/dev/gone"}));
}

TEST_F(FakeSysfs, DriveFactsAreSizeInBytesAndModel) {
  disk("sdb", "62521344", "Ultra Fit       \n");
  disk("loop4", "32768");
  disk("broken", "lots");
  EXPECT_EQ(drive_facts("/dev/sdb", root).size, 62521344ull * 512);
  EXPECT_EQ(drive_facts("/dev/sdb", root).model, "Ultra Fit");
  EXPECT_EQ(drive_facts("/dev/loop4", root).size, 32768ull * 512);
  EXPECT_EQ(drive_facts("/dev/loop4", root).model, "");
  EXPECT_EQ(drive_facts("/dev/broken", root).size, 0u);
  EXPECT_EQ(drive_facts("/dev/absent", root).size, 0u);
}

TEST(WriteTargetCommands, EachNodeIsItsOwnQuotedArgumentAndNoPatternIsLeft) {
  EXPECT_EQ(umount_nodes_command({"/dev/sdb", "/dev/sdb1", "/dev/sdb2"}),
            (Argv{"umount", "--all-targets", "/dev/sdb", "/dev/sdb1", "/dev/sdb2"}));
  EXPECT_EQ(umount_nodes_command({"/dev/odd name;$(reboot)", "/dev/*"}),
            (Argv{"umount", "--all-targets", "/dev/odd name;$(reboot)", "/dev/*"}));
  EXPECT_EQ(wipefs_target_command("/dev/odd name;$(reboot)"), (Argv{"wipefs", "-a", "/dev/odd name;$(reboot)"}));
}

}  // namespace
}  // namespace kelvari
