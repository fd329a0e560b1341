// The texts of the partition changes: each refusal and each failure is said in both languages
// (and not the same words twice, as a forgotten translation would be), and a restored stick
// reads as its result window says it.
#include <gtest/gtest.h>

#include "core/texts.hpp"
#include "filesystems/filesystems.hpp"
#include "format/labels.hpp"
#include "partitions/partition_texts.hpp"

namespace kelvari::test {
namespace {

struct Both {
  std::string de, en;
};
template <typename Make>
Both in_both(Make make) {
  is_english = false;
  Both both{make(), {}};
  is_english = true;
  both.en = make();
  is_english = false;
  return both;
}

TEST(PartitionTexts, EveryRefusalAndFailureIsSaidInBothLanguages) {
  using Reason = PartitionRefusal::Reason;
  for (int reason = static_cast<int>(Reason::not_a_drive); reason <= static_cast<int>(Reason::beyond_mbr); ++reason) {
    PartitionRefusal refusal;
    refusal.reason = static_cast<Reason>(reason);
    refusal.filesystem = "vfat";
    refusal.label = check_label(*find_filesystem("vfat"), "A*B");
    refusal.uses = {{DriveUse::Kind::mounted, "/dev/sdb1", "/media/stick", {{4711, "bash"}}}};
    refusal.error = EROFS;
    const Both text = in_both([&] { return partition_refusal_text("/dev/sdb", refusal); });
    EXPECT_FALSE(text.de.empty()) << reason;
    EXPECT_NE(text.de, text.en) << reason;
  }
  for (int step = static_cast<int>(PartitionStep::erase_signatures); step <= static_cast<int>(PartitionStep::verify); ++step) {
    PartitionFailure failure;
    failure.step = static_cast<PartitionStep>(step);
    failure.partition = 2;
    const Both text = in_both([&] { return partition_failure_text("/dev/sdb", failure, true); });
    EXPECT_FALSE(text.de.empty()) << step;
    EXPECT_NE(text.de, text.en) << step;
  }
}

TEST(PartitionTexts, ARestoredStickIsOnePartitionWithItsFilesystemSizeAndLabel) {
  RestoreResult result;
  result.filesystem = "exfat";
  result.partition_size = 62'914'560'000;  // a "64 GB" stick
  result.label = "USB";
  const Both text = in_both([&] { return restored_summary(result); });
  EXPECT_EQ(text.de, "1 Partition, exFAT, 58.6 GiB, Bezeichnung USB");
  EXPECT_EQ(text.en, "1 partition, exFAT, 58.6 GiB, label USB");
}

}  // namespace
}  // namespace kelvari::test
