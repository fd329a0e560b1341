// Reading a device's tags from the device itself, on loop devices made by the test: what a
// partition and a whole disk give, that a filesystem made a moment ago shows at once, whatever
// libblkid's cache still says, and that the reader program gives the same.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/shell_command.hpp"
#include "core/process.hpp"
#include "inventory/block_devices.hpp"
#include "inventory/fresh_probe.hpp"
#include "inventory/signature_lines.hpp"
#include "support/environment.hpp"
#include "support/loop_device.hpp"

namespace kelvari::test {
namespace {

TEST(FreshProbe, APartitionGivesItsFilesystemsAndItsTableEntrysTags) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("parted");
  LoopDevice disk(64);
  disk.partition_gpt();
  disk.name_partition(1, "Fotos März");
  disk.make_filesystem("ext4", "my data", disk.partition(1));
  const auto tags = probe_fresh(disk.partition(1));
  ASSERT_TRUE(tags.has_value());
  EXPECT_EQ(tags->type, "ext4");
  EXPECT_EQ(tags->uuid, uuid_of(disk.partition(1)));
  EXPECT_EQ(tags->label, "my data");
  EXPECT_EQ(tags->partuuid, probe_value(disk.partition(1), "PART_ENTRY_UUID"));
  EXPECT_FALSE(tags->partuuid.empty());
  EXPECT_EQ(tags->partlabel, "Fotos März");

  // The disk holds the partition table, no filesystem.
  const auto whole = probe_fresh(disk.path());
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->type, "");
  EXPECT_EQ(whole->uuid, "");
  EXPECT_EQ(whole->pttype, "gpt");
  EXPECT_EQ(whole->ptuuid, probe_value(disk.path(), "PTUUID"));
  EXPECT_FALSE(whole->ptuuid.empty());
}

TEST(FreshProbe, ADeviceWithoutSignatureHasNoTagsAndAMissingOneNoAnswer) {
  KELVARI_REQUIRE_ROOT();
  LoopDevice blank(16);
  const auto tags = probe_fresh(blank.path());
  ASSERT_TRUE(tags.has_value());
  EXPECT_EQ(tags->type, "");
  EXPECT_EQ(tags->uuid, "");
  EXPECT_EQ(tags->label, "");
  EXPECT_EQ(tags->partuuid, "");
  EXPECT_FALSE(probe_fresh(make_scratch_dir("none") + "/no such device").has_value());
}

TEST(FreshProbe, AFilesystemMadeSinceTheLastScanShowsAtOnce) {
  KELVARI_REQUIRE_ROOT();
  LoopDevice loop(64, "ext4");
  const std::string old_uuid = uuid_of(loop.path());
  std::string cached;
  for_each_block_device([&](const BlockDevice& device) {
    if (device.name == loop.path()) cached = device.uuid;
  });
  ASSERT_EQ(cached, old_uuid);
  loop.make_filesystem("vfat", "NEU");
  const auto tags = probe_fresh(loop.path());
  ASSERT_TRUE(tags.has_value());
  EXPECT_EQ(tags->type, "vfat");
  EXPECT_EQ(tags->label, "NEU");
  EXPECT_NE(tags->uuid, old_uuid);
  EXPECT_EQ(tags->uuid, uuid_of(loop.path()));
}

// The scan reads the signatures through the reader program; what the reader cannot bring back
// (it is missing, it dies, it writes nonsense) the scan reads itself, with the same answers.
TEST(SignatureReader, GivesWhatTheProbeGivesAndTheScanStandsInForAFailingOne) {
  KELVARI_REQUIRE_ROOT();
  KELVARI_REQUIRE_TOOL("parted");
  LoopDevice named(32, "ext4", "Tab\tMärz");
  LoopDevice disk(64);
  disk.partition_gpt();
  disk.name_partition(1, "line\nfeed");
  LoopDevice blank(16);
  const std::vector<std::string> nodes{named.path(), disk.path(), disk.partition(1), blank.path(),
                                       make_scratch_dir("none") + "/no such device"};
  std::vector<std::optional<DeviceTags>> probed;
  for (const auto& node : nodes) probed.push_back(probe_fresh(node));
  ASSERT_TRUE(probed[0]);
  EXPECT_EQ(probed[0]->label, "Tab\tMärz");
  EXPECT_FALSE(probed[4]);

  const std::string tool = signature_tool();
  ASSERT_FALSE(tool.empty()) << "the build tree's kelvari-probe";
  // The reader's own lines, which the scan would otherwise quietly replace by its own reading.
  std::vector<std::string> argv{tool};
  argv.insert(argv.end(), nodes.begin(), nodes.end());
  const RunResult run = run_program(argv);
  ASSERT_TRUE(run.ok()) << run.status;
  std::istringstream lines(run.out);
  std::size_t i = 0;
  for (std::string text; std::getline(lines, text); ++i) {
    const auto line = decode_signature_line(text);
    ASSERT_TRUE(line) << text;
    ASSERT_LT(i, nodes.size());
    EXPECT_EQ(line->device, nodes[i]);
    EXPECT_EQ(line->tags, probed[i]) << nodes[i];
  }
  EXPECT_EQ(i, nodes.size());
  EXPECT_EQ(read_signatures(nodes, tool), probed);
  EXPECT_EQ(read_signatures(nodes, ""), probed);

  const std::string dir = make_scratch_dir("readers");
  const std::vector<std::string> failing{
      "exit 1",  // nothing, and fails
      Command(tool).str() + " \"$1\"; exit 0",  // the first of its share only
      "printf 'nonsense\\n'; exit 0",
      "kill -9 $$",
  };
  for (std::size_t i = 0; i < failing.size(); ++i) {
    const std::string reader = dir + "/reader" + std::to_string(i);
    write_file(reader, "#!/bin/sh\n" + failing[i] + "\n");
    ASSERT_EQ(chmod(reader.c_str(), 0755), 0);
    EXPECT_EQ(read_signatures(nodes, reader), probed) << failing[i];
  }
}

}  // namespace
}  // namespace kelvari::test
