// The words of the partition actions: each action's label, tooltip, dialog and progress title
// in both languages (and not the same words twice, as a forgotten translation would be), and the
// question before a delete naming the fstab lines it offers to remove.
#include <gtest/gtest.h>

#include "core/texts.hpp"
#include "pages/partition_action_texts.hpp"

namespace kelvari::test {
namespace {

template <typename Make>
std::pair<std::string, std::string> in_both(Make make) {
  is_english = false;
  std::string de = make();
  is_english = true;
  std::string en = make();
  is_english = false;
  return {de, en};
}

TEST(PartitionActionTexts, EveryActionIsSaidInBothLanguages) {
  for (const PartitionAction action : {PartitionAction::new_partition, PartitionAction::delete_partition,
                                       PartitionAction::new_table, PartitionAction::restore, PartitionAction::void_layout}) {
    SCOPED_TRACE(partition_action_label(action));
    for (const auto& [de, en] : {in_both([&] { return partition_action_label(action); }),
                                 in_both([&] { return partition_action_tooltip(action); }),
                                 in_both([&] { return partition_progress_title(action, "/dev/sdb"); })}) {
      EXPECT_FALSE(de.empty());
      EXPECT_NE(de, en);
    }
    if (action == PartitionAction::delete_partition) continue;  // it has no dialog
    for (const auto& [de, en] : {in_both([&] { return partition_dialog_title(action, "/dev/sdb"); }),
                                 in_both([&] { return partition_dialog_intro(action, "/dev/sdb"); }),
                                 in_both([&] { return partition_dialog_button(action); })}) {
      EXPECT_FALSE(de.empty());
      EXPECT_NE(de, en);
    }
  }
}

TEST(PartitionActionTexts, TheDeleteQuestionNamesTheLinesAndItsVerbRemovesThem) {
  const Confirmation without = delete_partition_question("/dev/sdb2", "/dev/sdb (Stick, 7.5 GiB)", {});
  EXPECT_EQ(without.heading, "Partition /dev/sdb2 löschen?");
  EXPECT_EQ(without.verb, "Partition löschen");
  const std::string line = "UUID=1234-ABCD /mnt/stick vfat defaults 0 0";
  const Confirmation with = delete_partition_question("/dev/sdb2", "/dev/sdb (Stick, 7.5 GiB)", {line});
  EXPECT_NE(with.detail.find("/dev/sdb (Stick, 7.5 GiB)"), std::string::npos) << with.detail;
  EXPECT_NE(with.detail.find("\n\n" + line), std::string::npos) << with.detail;
  EXPECT_EQ(with.verb, "Löschen und Zeilen entfernen");
  EXPECT_EQ(delete_only_text(), "Nur die Partition löschen");
}

}  // namespace
}  // namespace kelvari::test
