// The lines in which the signature reader hands each device's tags back to the scan: whatever
// bytes a label holds arrive as they stand, and a line that was cut short or garbled is refused
// rather than read as a device without tags.
#include <gtest/gtest.h>

#include "inventory/signature_lines.hpp"
#include "support/hostile_words.hpp"

namespace kelvari::test {
namespace {

TEST(SignatureLines, EveryFieldComesBackAsItStands) {
  std::vector<std::string> words = hostile_words("/nowhere");
  words.push_back("\x01\x7f\xff high and low bytes");
  words.push_back("ends in a backslash\\");
  for (const auto& word : words) {
    DeviceTags tags{word, "uuid " + word, word + " label", word, word, "gpt", word};
    const SignatureLine line{"/dev/" + word, tags};
    const std::string text = encode_signature_line(line);
    ASSERT_EQ(text.find('\n'), text.size() - 1) << word;  // one line, whatever the word holds
    const auto back = decode_signature_line(text);
    ASSERT_TRUE(back) << word;
    EXPECT_EQ(back->device, line.device);
    EXPECT_EQ(back->tags, line.tags);
  }
  const auto unreadable = decode_signature_line(encode_signature_line({"/dev/sdz", std::nullopt}));
  ASSERT_TRUE(unreadable);
  EXPECT_EQ(unreadable->device, "/dev/sdz");
  EXPECT_FALSE(unreadable->tags);
  const auto blank = decode_signature_line(encode_signature_line({"/dev/sdy", DeviceTags{}}));
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->tags, DeviceTags{});
}

TEST(SignatureLines, ALineCutShortOrGarbledIsRefused) {
  const std::string whole = encode_signature_line({"/dev/sdb1", DeviceTags{"ext4", "1234", "data", "", "", "", ""}});
  ASSERT_TRUE(decode_signature_line(whole));
  for (const std::string& text : {whole.substr(0, whole.size() / 2), std::string(""), std::string("\n"),
                                  std::string("/dev/sdb1\n"), std::string("/dev/sdb1\t2\n"),
                                  std::string("/dev/sdb1\t0\text4\n"), std::string("\t1\t\t\t\t\t\t\t\n"),
                                  whole.substr(0, whole.size() - 1) + "\textra\n"})
    EXPECT_FALSE(decode_signature_line(text)) << text;
}

}  // namespace
}  // namespace kelvari::test
