// The parts of the boot check that need no device: the summary's sentences with their plurals in
// both languages, the nofail mend's new line, crypttab's fields as Void's crypt.awk splits them,
// and the kernel's filesystems from /proc/filesystems and the module lists.
#include <gtest/gtest.h>

#include <algorithm>

#include "boot/boot_check.hpp"
#include "boot/boot_check_texts.hpp"
#include "core/texts.hpp"
#include "support/environment.hpp"
#include "support/language.hpp"

namespace kelvari::test {
namespace {

// Gives the boot check's text and parsing functions made-up input and compares what they return.
// with_verdicts builds a result with a given number of lines for each verdict, which the summary
// test reads in German and then in English; the other tests pass single fstab or crypttab lines,
// or small files in a scratch directory. The built lines carry nothing but their verdict, and
// fstab_read is set, so the counts decide the sentence.
BootCheckResult with_verdicts(int ok, int skipped, int stops) {
  BootCheckResult result;
  result.fstab_read = true;
  for (auto [verdict, count] : {std::pair{BootVerdict::ok, ok}, {BootVerdict::skipped, skipped}, {BootVerdict::stops_boot, stops}})
    for (int i = 0; i < count; ++i) {
      BootLine line;
      line.verdict = verdict;
      result.lines.push_back(line);
    }
  return result;
}

// Lines that stop the boot come first, and then the mounting lines appear only in the total: {4,
// 2, 1} gives 7 lines, 1 that stops and 2 skipped, with the 4 left unsaid. When all lines share
// the verdict ok or skipped, the sentence says so without a split.
TEST(BootCheckTexts, TheSummaryCountsInWholeSentencesWithTheirPlurals) {
  const struct {
    int ok, skipped, stops;
    std::string de, en;
  } cases[] = {
      {0, 0, 0, "Keine Zeilen: Beim Start wird nichts eingehängt", "No lines: nothing is mounted at boot"},
      {1, 0, 0, "1 Zeile, sie würde beim Start eingehängt", "1 line, it would mount at boot"},
      {7, 0, 0, "7 Zeilen, alle würden beim Start eingehängt", "7 lines, all would mount at boot"},
      {0, 2, 0, "2 Zeilen, alle würden beim Start übersprungen", "2 lines, all would be skipped at boot"},
      {1, 1, 0, "2 Zeilen: 1 würde beim Start eingehängt, 1 würde übersprungen", "2 lines: 1 would mount at boot, 1 would be skipped"},
      {5, 2, 0, "7 Zeilen: 5 würden beim Start eingehängt, 2 würden übersprungen", "7 lines: 5 would mount at boot, 2 would be skipped"},
      {0, 0, 1, "1 Zeile würde den Start anhalten", "1 line would stop the boot"},
      {6, 0, 1, "7 Zeilen: 1 Zeile würde den Start anhalten", "7 lines: 1 line would stop the boot"},
      {4, 0, 3, "7 Zeilen: 3 Zeilen würden den Start anhalten", "7 lines: 3 lines would stop the boot"},
      {4, 2, 1, "7 Zeilen: 1 Zeile würde den Start anhalten, 2 würden übersprungen", "7 lines: 1 line would stop the boot, 2 would be skipped"},
      {3, 1, 3, "7 Zeilen: 3 Zeilen würden den Start anhalten, 1 würde übersprungen", "7 lines: 3 lines would stop the boot, 1 would be skipped"},
  };
  for (const auto& c : cases) {
    const BootCheckResult result = with_verdicts(c.ok, c.skipped, c.stops);
    // false chooses German. The object is made anew in each round, so every case starts in German
    // before it is switched to English for the same result.
    ScopedLanguage language(false);
    EXPECT_EQ(boot_check_summary(result), c.de);
    language.choose_english(true);
    EXPECT_EQ(boot_check_summary(result), c.en);
  }
}

// Missing fields are filled in as far as needed: without options the line gets "defaults,nofail",
// and without a type "auto" comes before them. A line with a single field has no mount point to
// work with and gives nothing, as does a comment. Tabs, runs of spaces and trailing blanks are
// kept.
TEST(BootCheckMend, NofailGoesAfterTheOptionsFieldAndEveryOtherByteStays) {
  const struct {
    std::string line;
    std::optional<std::string> expected;
  } cases[] = {
      {"UUID=1 /mnt ext4 defaults 0 2", "UUID=1 /mnt ext4 defaults,nofail 0 2"},
      {"UUID=1\t/mnt\text4\tnoatime,ro\t0\t2  ", "UUID=1\t/mnt\text4\tnoatime,ro,nofail\t0\t2  "},
      {"  LABEL=a\\040b   /mnt/x   btrfs   compress=zstd", "  LABEL=a\\040b   /mnt/x   btrfs   compress=zstd,nofail"},
      {"UUID=1 /mnt ext4", "UUID=1 /mnt ext4 defaults,nofail"},
      {"UUID=1 /mnt", "UUID=1 /mnt auto defaults,nofail"},
      {"UUID=1", std::nullopt},
      {"# UUID=1 /mnt ext4 defaults 0 2", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(line_with_nofail(c.line), c.expected) << c.line;
}

TEST(BootCheckCrypttab, FieldsAreSplitAsVoidsBootSplitsThem) {
  using Fields = std::vector<std::string>;
  EXPECT_EQ(crypttab_fields("# comment"), Fields{});
  EXPECT_EQ(crypttab_fields("   "), Fields{});
  EXPECT_EQ(crypttab_fields("  # indented comment"), Fields{});
  EXPECT_EQ(crypttab_fields("luks UUID=2505567a"), (Fields{"luks", "UUID=2505567a"}));
  // A run of blanks or tabs is one separator, so the two tabs before "swap" leave no empty field
  // between.
  EXPECT_EQ(crypttab_fields("swap\t/dev/sda7  /dev/urandom\t\tswap"), (Fields{"swap", "/dev/sda7", "/dev/urandom", "swap"}));
  EXPECT_EQ(crypttab_fields("a b c d e").size(), 5u);
}

TEST(BootCheckKernel, FilesystemsComeFromProcAndTheModuleLists) {
  const std::string dir = make_scratch_dir("kernel");
  // "nodev" is a flag in front of the name, and lines without it begin with a tab. The name is
  // therefore the last word, and "nodev" must not turn up as a type.
  write_file(dir + "/filesystems", "nodev\tsysfs\nnodev\ttmpfs\n\text4\n\tbtrfs\nnodev\tfuse\n");
  write_file(dir + "/modules.dep",
             "kernel/fs/fat/vfat.ko.zst: kernel/fs/fat/fat.ko.zst\n"
             "kernel/fs/exfat/exfat.ko.xz:\n"
             "kernel/fs/nls/nls_utf8.ko:\n"
             "kernel/drivers/block/loop.ko:\n");
  // Both module lists need exactly these file names, because the code under test is given just
  // their directory.
  write_file(dir + "/modules.builtin", "kernel/fs/ntfs3/ntfs3.ko\nkernel/crypto/sha256.ko\n");
  BootCheckPaths paths;
  paths.proc_filesystems = dir + "/filesystems";
  paths.modules_dir = dir;
  // A module's type is its file name without .ko and any compression ending:
  // kernel/fs/exfat/exfat.ko.xz gives exfat.
  const auto types = kernel_filesystems(paths);
  for (const std::string type : {"sysfs", "tmpfs", "ext4", "btrfs", "fuse", "vfat", "fat", "exfat", "ntfs3"})
    EXPECT_TRUE(std::find(types.begin(), types.end(), type) != types.end()) << type;
  // nls_utf8 lies under kernel/fs too but is a character table, so the directory alone does not
  // make a filesystem. loop and sha256 lie outside it.
  for (const std::string type : {"nls", "nls_utf8", "loop", "sha256", "nodev"})
    EXPECT_TRUE(std::find(types.begin(), types.end(), type) == types.end()) << type;
}

}  // namespace
}  // namespace kelvari::test
