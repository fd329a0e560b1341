// Checksum files beside an image and their minisign signatures: the line forms that name an
// image, the file names looked for, and signatures made by the test's own key in minisign's
// layout, checked here and by the real minisign, and the other way round.
#include <gtest/gtest.h>

#include <filesystem>

#include "flash/checksum.hpp"
#include "flash/image_source.hpp"
#include "support/environment.hpp"
#include "support/flash_images.hpp"
#include "support/loop_device.hpp"

namespace kelvari {
namespace {

using test::make_scratch_dir;
using test::write_file;

const std::string hash_a(64, 'a');
const std::string hash_b = "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789ABCDEF";

TEST(ChecksumLines, EachCommonFormNamesTheImage) {
  struct Case {
    std::string text, name, expected;
  };
  const std::vector<Case> cases = {
      {hash_a + "  void-live.iso\n", "void-live.iso", hash_a},
      {hash_a + " *void-live.iso\n", "void-live.iso", hash_a},
      {"SHA256 (void-live.iso) = " + hash_a + "\n", "void-live.iso", hash_a},
      // Upper-case hex comes back lower-case, as the hash is computed.
      {hash_b + "  x.img.xz\r\n", "x.img.xz", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"},
      {"# made by sha256sum\n" + hash_b + "  other.iso\n" + hash_a + "  ./x.iso\n", "x.iso", hash_a},
      {hash_a + "  images/x.iso\n", "x.iso", hash_a},
      // A name that merely ends like the image's, another hash length, another algorithm.
      {hash_a + "  notx.iso\n", "x.iso", ""},
      {std::string(40, 'a') + "  x.iso\n", "x.iso", ""},
      {"SHA512 (x.iso) = " + hash_a + "\n", "x.iso", ""},
      {hash_a + "  x.iso.sig\n", "x.iso", ""},
      {"", "x.iso", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(sha256_for(c.text, c.name), c.expected) << c.text;
}

TEST(ChecksumLines, EveryFileNameBesideTheImageIsFound) {
  for (const std::string& file : {std::string("sha256sum.txt"), std::string("SHA256SUMS"),
                                  std::string("x.img.xz.sha256"), std::string("x.img.xz.sha256sum")}) {
    const std::string dir = make_scratch_dir("sums");
    write_file(dir + "/x.img.xz", "image");
    write_file(dir + "/" + file, hash_b + "  x.img.xz\n");
    const ChecksumFound found = find_checksum(dir + "/x.img.xz", dir + "/no-keys");
    EXPECT_EQ(found.file, dir + "/" + file);
    EXPECT_EQ(found.sha256, sha256_for(hash_b + "  x.img.xz", "x.img.xz"));
    EXPECT_EQ(found.signature, SignatureCheck::none);
  }
  // A line for the decompressed image covers what is written, and the compressed file's own
  // line wins over it.
  {
    const std::string dir = make_scratch_dir("sums");
    write_file(dir + "/sha256sum.txt", hash_a + "  x.img\n");
    ChecksumFound found = find_checksum(dir + "/x.img.xz", dir);
    EXPECT_EQ(found.sha256, hash_a);
    EXPECT_TRUE(found.of_decompressed);
    write_file(dir + "/sha256sum.txt", hash_a + "  x.img\n" + std::string(64, 'c') + "  x.img.xz\n");
    found = find_checksum(dir + "/x.img.xz", dir);
    EXPECT_EQ(found.sha256, std::string(64, 'c'));
    EXPECT_FALSE(found.of_decompressed);
  }
  // Every compression the writer reads: the line may name the image without its ending.
  for (const ImageFormatRow& row : image_formats()) {
    if (!row.compressed) continue;
    const std::string dir = make_scratch_dir("sums");
    const std::string image = dir + "/x.img." + row.endings.front();
    write_file(image, "image");
    write_file(dir + "/sha256sum.txt", hash_a + "  x.img\n");
    const ChecksumFound found = find_checksum(image, dir);
    EXPECT_EQ(found.sha256, hash_a) << image;
    EXPECT_TRUE(found.of_decompressed) << image;
  }
  // A checksum file that names other images only is no checksum of this one.
  const std::string dir = make_scratch_dir("sums");
  write_file(dir + "/sha256sum.txt", hash_a + "  other.iso\n");
  EXPECT_FALSE(find_checksum(dir + "/x.iso", dir).found());
}

// A directory as Void publishes it: the images, sha256sum.txt and sha256sum.sig, and the key
// in the key directory as void-release-keys installs it.
class SignedSums : public testing::Test {
 protected:
  void SetUp() override {
    dir = make_scratch_dir("release");
    keys = make_scratch_dir("signify");
    key = test::make_minisign_key();
    sums = hash_a + "  void-live.iso\n" + hash_b + "  void-rpi.img.xz\n";
    write_file(dir + "/sha256sum.txt", sums);
    write_file(keys + "/void-release-20250202.pub", test::minisign_public_key_text(key));
  }
  ChecksumFound look() const { return find_checksum(dir + "/void-live.iso", keys); }

  std::string dir, keys, sums;
  test::MinisignKey key;
};

TEST_F(SignedSums, AGoodSignatureNamesTheKeyThatMadeIt) {
  for (const bool prehashed : {true, false}) {
    write_file(dir + "/sha256sum.sig", test::minisign_signature(key, sums, prehashed));
    const ChecksumFound found = look();
    EXPECT_EQ(found.signature, SignatureCheck::verified) << prehashed;
    EXPECT_EQ(found.signed_by, "void-release-20250202");
    EXPECT_EQ(found.signature_file, dir + "/sha256sum.sig");
    EXPECT_EQ(found.sha256, hash_a);
  }
}

TEST_F(SignedSums, AChangedFileCommentOrKeyIsABadSignature) {
  const std::string signature = test::minisign_signature(key, sums);
  // The checksum file changed after signing.
  write_file(dir + "/sha256sum.sig", signature);
  write_file(dir + "/sha256sum.txt", hash_b + "  void-live.iso\n");
  EXPECT_EQ(look().signature, SignatureCheck::bad);
  write_file(dir + "/sha256sum.txt", sums);
  EXPECT_EQ(look().signature, SignatureCheck::verified);

  // The trusted comment changed: the global signature no longer covers it.
  std::string comment = signature;
  comment.replace(comment.find("timestamp:1"), 11, "timestamp:2");
  write_file(dir + "/sha256sum.sig", comment);
  EXPECT_EQ(look().signature, SignatureCheck::bad);

  // Another key under the same id.
  test::MinisignKey other = test::make_minisign_key();
  other.id = key.id;
  write_file(dir + "/sha256sum.sig", test::minisign_signature(other, sums));
  const ChecksumFound found = look();
  EXPECT_EQ(found.signature, SignatureCheck::bad);
  EXPECT_EQ(found.signed_by, "void-release-20250202");
}

TEST_F(SignedSums, ASignatureByAKeyThatIsNotInstalledIsNotChecked) {
  write_file(dir + "/sha256sum.sig", test::minisign_signature(test::make_minisign_key(), sums));
  const ChecksumFound found = look();
  EXPECT_EQ(found.signature, SignatureCheck::unknown_key);
  EXPECT_EQ(found.signed_by.size(), 16u) << "the key id in hex";
  EXPECT_EQ(found.sha256, hash_a);
}

// minisign's own name for a signature, and an OpenPGP .sig that is no minisign signature.
TEST_F(SignedSums, MinisigBesideTheFileCountsAndAForeignSigDoesNot) {
  write_file(dir + "/sha256sum.txt.minisig", test::minisign_signature(key, sums));
  EXPECT_EQ(look().signature, SignatureCheck::verified);
  std::filesystem::remove(dir + "/sha256sum.txt.minisig");
  write_file(dir + "/sha256sum.sig", "\x89\x01\x33 binary OpenPGP signature");
  const ChecksumFound found = look();
  EXPECT_EQ(found.signature, SignatureCheck::none);
  EXPECT_EQ(found.signature_file, "");
}

TEST_F(SignedSums, TheRealMinisignAcceptsOurSignatures) {
  KELVARI_REQUIRE_TOOL("minisign");
  // minisign's own verdict on the checksum file and its signature beside it.
  const auto minisign_accepts = [&] {
    return test::sh(Command("minisign")
                        .arg("-V")
                        .arg("-q")
                        .arg("-p")
                        .arg(keys + "/void-release-20250202.pub")
                        .arg("-m")
                        .arg(dir + "/sha256sum.txt")
                        .arg("-x")
                        .arg(dir + "/sha256sum.sig")
                        .discard_output()
                        .str()) == 0;
  };
  for (const bool prehashed : {true, false}) {
    write_file(dir + "/sha256sum.sig", test::minisign_signature(key, sums, prehashed));
    EXPECT_TRUE(minisign_accepts()) << prehashed;
  }
  write_file(dir + "/sha256sum.txt", sums + "\n");
  EXPECT_FALSE(minisign_accepts());
}

TEST_F(SignedSums, SignaturesOfTheRealMinisignAreChecked) {
  KELVARI_REQUIRE_TOOL("minisign");
  const std::string own = make_scratch_dir("minisign");
  // -W: a secret key without a password, so nothing asks for one.
  ASSERT_EQ(test::sh(Command("minisign")
                         .arg("-G")
                         .arg("-W")
                         .arg("-p")
                         .arg(keys + "/void-release-minisign.pub")
                         .arg("-s")
                         .arg(own + "/secret.key")
                         .discard_output()
                         .str()),
            0);
  for (const bool legacy : {false, true}) {
    Command sign("minisign");
    sign.arg("-S").arg("-s").arg(own + "/secret.key").arg("-m").arg(dir + "/sha256sum.txt").arg("-x").arg(
        dir + "/sha256sum.sig");
    if (legacy) sign.arg("-l");
    ASSERT_EQ(test::sh(Command(sign).discard_output().str()), 0);
    ChecksumFound found = look();
    EXPECT_EQ(found.signature, SignatureCheck::verified) << legacy;
    EXPECT_EQ(found.signed_by, "void-release-minisign");
    write_file(dir + "/sha256sum.txt", sums + hash_a + "  added.iso\n");
    EXPECT_EQ(look().signature, SignatureCheck::bad) << legacy;
    write_file(dir + "/sha256sum.txt", sums);
  }
}

}  // namespace
}  // namespace kelvari
