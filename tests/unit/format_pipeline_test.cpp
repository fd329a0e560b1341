// The format pipeline without a disk: the label rule of each filesystem, the name of the first
// partition, shred's percentages, the refusals that need no device, the texts that explain a
// refusal or a failure in both languages, and that a hostile label or device name reaches each
// tool as one unchanged argument (through a real shell, into recording stand-ins).
#include <gtest/gtest.h>
#include <glib.h>

#include <algorithm>
#include <chrono>

#include "core/texts.hpp"
#include "filesystems/filesystems.hpp"
#include "format/format_texts.hpp"
#include "format/format_pipeline.hpp"
#include "format/labels.hpp"
#include "support/environment.hpp"
#include "support/hostile_words.hpp"
#include "support/label_cases.hpp"
#include "support/stand_ins.hpp"

namespace kelvari::test {
namespace {

// Runs body once in German and once in English.
template <typename Body>
void in_both_languages(Body body) {
  // The text functions take no language argument, so the global is set before each call of body.
  // The flag is also handed to body, which uses it to choose the expected wording.
  for (const bool english : {false, true}) {
    is_english = english;
    body(english);
  }
  // Back to German, so that the next test in this process does not inherit English.
  is_english = false;
}

// Used where a test fixes only the essential parts of a text and leaves the rest of the wording
// free.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each entry of label_cases() becomes one test, holding a filesystem type, the typed label, the
// expected problem and, if the label is accepted, the label to be written.
class LabelRule : public testing::TestWithParam<LabelCase> {};

TEST_P(LabelRule, WritesWhatTheCaseSaysOrRefusesNamingTheRule) {
  const auto& param = GetParam();
  // The lookup result is dereferenced unchecked, so the type in each case must be an id from the
  // filesystem table.
  const Filesystem& filesystem = *find_filesystem(param.type);
  const LabelCheck check = check_label(filesystem, param.typed);
  EXPECT_EQ(check.problem, param.problem);
  // A case with a written label expects acceptance; one without expects a refusal and goes on to
  // the message checks below.
  if (param.written) {
    ASSERT_TRUE(check.ok());
    EXPECT_EQ(check.written, *param.written);
    // The limit is counted in the filesystem's own unit, so the length must be measured with that
    // unit and not simply with size().
    EXPECT_LE(label_length(filesystem.label.unit, check.written), filesystem.label.max);
    // Shortening a label must not cut through a multi-byte character. The length is passed
    // explicitly, so the check covers the whole string and does not stop at a terminator.
    EXPECT_TRUE(g_utf8_validate(check.written.data(), static_cast<gssize>(check.written.size()), nullptr));
    // An accepted label has no problem to explain, so the text must be empty.
    EXPECT_EQ(label_problem_text(filesystem, check), "");
    return;
  }
  ASSERT_FALSE(check.ok());
  in_both_languages([&](bool english) {
    const std::string text = label_problem_text(filesystem, check);
    // The message has to name the filesystem, except that a code point below 0x20 lifts this
    // requirement.
    EXPECT_TRUE(contains(text, std::string(filesystem.name)) || check.code_point < 0x20) << text;
    switch (check.problem) {
      case LabelCheck::Problem::too_long:
        // Both numbers must appear, the limit and the actual length, so the user can tell how much
        // to remove.
        EXPECT_TRUE(contains(text, std::to_string(filesystem.label.max))) << text;
        EXPECT_TRUE(contains(text, std::to_string(check.length))) << text;
        EXPECT_TRUE(contains(text, english ? "at most" : "höchstens")) << text;
        break;
      case LabelCheck::Problem::character:
        // A control character has no visible form, so the message names its kind instead of
        // printing it.
        if (check.code_point < 0x20) {
          EXPECT_TRUE(contains(text, english ? "control character" : "Steuerzeichen")) << text;
        } else {
          // A printable character is quoted, followed by the full list of refused characters and
          // the hint on how umlauts are written.
          EXPECT_TRUE(contains(text, check.character)) << text;
          EXPECT_TRUE(contains(text, "* ? . , ; : / \\ | + = < > [ ] \"")) << text;
          EXPECT_TRUE(contains(text, english ? "Ä as AE" : "Ä als AE")) << text;
        }
        break;
      case LabelCheck::Problem::leading_space:
        EXPECT_TRUE(contains(text, english ? "space" : "Leerzeichen")) << text;
        break;
      case LabelCheck::Problem::means_no_label:
        // FAT uses "NO NAME" as the marker for a missing label, so a volume cannot carry it as a
        // real one; both languages quote it unchanged.
        EXPECT_TRUE(contains(text, "NO NAME")) << text;
        break;
      case LabelCheck::Problem::none:
        break;
    }
  });
}

// GoogleTest builds the test name from param.name, which must therefore be unique and made up of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(EachFilesystem, LabelRule, testing::ValuesIn(label_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(LabelRuleOf, EveryFilesystemRefusesBytesThatAreNoUtf8AndShowsOnlyRealChanges) {
  for (const auto& filesystem : filesystems()) {
    // 0xC3 opens a two-byte UTF-8 sequence, and here the string ends before the second byte.
    const LabelCheck broken = check_label(filesystem, "Daten\xc3");
    EXPECT_EQ(broken.problem, LabelCheck::Problem::character) << filesystem.id;
    // An empty label is a valid choice on each filesystem, not an error.
    EXPECT_TRUE(check_label(filesystem, "").ok()) << filesystem.id;
    // Trailing spaces alone must not be announced to the user as a changed label.
    EXPECT_FALSE(label_differs("Backup  ", check_label(filesystem, "Backup  "))) << filesystem.id;
  }
  const Filesystem& fat = *find_filesystem("vfat");
  // Ä becomes AE, so what is written differs from what was typed.
  EXPECT_TRUE(label_differs("FOTOS MÄRZ", check_label(fat, "FOTOS MÄRZ")));
  // A FAT label holds 11 bytes. This one has 12 and is altered, while the 11-byte label below fits
  // and stays as typed.
  EXPECT_TRUE(label_differs("TWELVEBYTESX", check_label(fat, "TWELVEBYTESX")));
  EXPECT_FALSE(label_differs("ELEVENBYTES", check_label(fat, "ELEVENBYTES")));
  in_both_languages([](bool english) {
    EXPECT_EQ(label_written_text("FOTOS MAERZ"),
              english ? "Will be written as: FOTOS MAERZ" : "Wird geschrieben als: FOTOS MAERZ");
  });
}

TEST(FilesystemTable, OffersTheFiveTypesInTheWindowsOrderAndFindsOnlyExactIds) {
  // The order of this list is part of the expectation, because entries are compared by index.
  const std::vector<std::pair<std::string, std::string>> shown = {
      {"ext4", "ext4 (Linux)"}, {"vfat", "vfat / FAT32"}, {"exfat", "exFAT"},
      {"ntfs", "NTFS (Windows)"}, {"btrfs", "Btrfs (Linux)"}};
  // Fatal on purpose, since the loop below indexes both lists with the same counter.
  ASSERT_EQ(filesystems().size(), shown.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(filesystems()[i].id, shown[i].first);
    EXPECT_EQ(filesystems()[i].shown, shown[i].second);
    // Comparing addresses shows that the lookup returns the table's own entry and not a copy, so
    // callers may compare the pointers.
    EXPECT_EQ(find_filesystem(shown[i].first), &filesystems()[i]);
  }
  // No case folding, aliases or trimming: "fat" and "ext4 " are as unknown as an empty id.
  for (const char* unknown : {"", "EXT4", "Vfat", "fat", "xfs", "ext4 "}) EXPECT_EQ(find_filesystem(unknown), nullptr);
}

TEST(FormatPipeline, NamesTheFirstPartitionAsTheKernelDoes) {
  // A name ending in a letter takes the number directly, one ending in a digit needs a "p" in
  // between. Without it, partition 1 of loop12 would read as loop121.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/dev/sdb", "/dev/sdb1"},         {"/dev/vda", "/dev/vda1"},
      {"/dev/nvme0n1", "/dev/nvme0n1p1"}, {"/dev/mmcblk0", "/dev/mmcblk0p1"},
      {"/dev/loop7", "/dev/loop7p1"},     {"/dev/loop12", "/dev/loop12p1"},
      {"/dev/md0", "/dev/md0p1"},
  };
  for (const auto& [device, partition] : cases) EXPECT_EQ(first_partition_path(device), partition) << device;
}

TEST(FormatPipeline, ReadsThePercentageAtTheEndOfShredsProgressLines) {
  // A percentage counts only as a separate word at the end of the line: "…3.0GiB 79%" gives 79,
  // whereas "/dev/x100%" and a bare "50%" give nothing. Values above 100, such as 250, are
  // rejected as well.
  const std::vector<std::pair<std::string, std::optional<int>>> lines = {
      {"shred: /dev/loop1: pass 1/1 (random)...", std::nullopt},
      {"shred: /dev/loop1: pass 1/1 (random)...2.3GiB/3.0GiB 79%", 79},
      {"shred: /dev/loop1: pass 1/1 (random)...3.0GiB/3.0GiB 100%", 100},
      {"shred: /dev/sdb: pass 1/1 (random)...0B/64GiB 0%", 0},
      {"shred: /dev/sdb: pass 1/1 (random)...1.0MiB/64GiB 5%", 5},
      {"shred: /dev/sdb: failed to open for writing: Permission denied", std::nullopt},
      {"%", std::nullopt},
      {"50%", std::nullopt},
      {"shred: /dev/x100%", std::nullopt},
      {"shred: 250%", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [line, percent] : lines) EXPECT_EQ(shred_percent(line), percent) << line;
}

TEST(FormatPipeline, RefusesWithoutRunningAnythingWhatNeedsNoDeviceToKnow) {
  StandIns tools;
  // An existing regular file, so the refusal depends on what the path is and not on whether it
  // exists.
  const std::string file = scratch_dir() + "/not-a-device";
  write_file(file, "x");
  struct Case {
    FormatChoices choices;
    Refusal::Reason reason;
  };
  // The cases also fix the order of the checks. The first three use a path that is no block
  // device, yet the unknown type or the label is the reason reported. /dev/null is a device node,
  // but a character device, so it is refused too.
  const std::vector<Case> cases = {
      {{file, "xfs", "A", false, false}, Refusal::Reason::unknown_type},
      {{file, "EXT4", "A", false, false}, Refusal::Reason::unknown_type},
      {{file, "vfat", "say \"hi\"", false, false}, Refusal::Reason::label},
      {{file, "ext4", "A", false, false}, Refusal::Reason::not_a_block_device},
      {{"/dev/null", "ext4", "A", true, true}, Refusal::Reason::not_a_block_device},
      {{scratch_dir() + "/missing", "ext4", "A", false, false}, Refusal::Reason::not_a_block_device},
  };
  for (const auto& c : cases) {
    // The check on its own and the full pipeline must give the same reason.
    EXPECT_EQ(refuse_format(c.choices).reason, c.reason) << c.choices.device << " " << c.choices.type;
    const FormatOutcome outcome = run_format_pipeline(c.choices);
    EXPECT_FALSE(outcome.ok);
    // The outcome must still be at the check step, which shows that the pipeline stopped before
    // the steps that change the drive.
    EXPECT_EQ(outcome.step, FormatStep::check);
    EXPECT_EQ(outcome.refusal.reason, c.reason);
    in_both_languages([&](bool) {
      const AlertText text = format_failure_text(c.choices, outcome);
      EXPECT_FALSE(text.heading.empty());
      EXPECT_FALSE(text.detail.empty());
    });
  }
  // Looked at once after the loop, so a tool call made by any of the cases would show up here.
  EXPECT_TRUE(tools.calls().empty());
}

TEST(FormatMessages, AFailedStepNamesTheDeviceTheStepTheToolAndItsLastLines) {
  const FormatChoices choices{"/dev/sdb", "vfat", "FOTOS", true, true};
  FormatOutcome mkfs;
  mkfs.step = FormatStep::create_filesystem;
  mkfs.tool = "mkfs.fat";
  mkfs.status = 1;
  mkfs.message = "mkfs.fat: unable to open /dev/sdb1: Device or resource busy";
  // Copied from the mkfs outcome, so the exit status of 1 carries over and only the step, tool and
  // message change.
  FormatOutcome shred = mkfs;
  shred.step = FormatStep::secure_erase;
  shred.tool = "shred";
  shred.message = "shred: /dev/sdb: error writing at offset 4096: Input/output error";
  FormatOutcome lost = mkfs;
  lost.step = FormatStep::partition_table;
  // No tool is to blame in this case; the outcome gives the partition path as its target instead.
  lost.tool = "";
  lost.target = "/dev/sdb1";
  // Starts fresh, because an installation failure is reported through the nested install result
  // and not through tool, status and message.
  FormatOutcome install;
  install.step = FormatStep::install_tools;
  install.install.package = "dosfstools";
  install.install.ran_install = true;
  install.install.status = 16;
  install.install.message = "The 'xbps' package must be updated, please run `xbps-install -u xbps`";

  in_both_languages([&](bool english) {
    const AlertText failed = format_failure_text(choices, mkfs);
    EXPECT_EQ(failed.heading, english ? "Format failed" : "Formatieren fehlgeschlagen");
    // The full text is compared here, which fixes the layout: device, step, tool and status in one
    // sentence, then a blank line, then the tool's message untranslated.
    EXPECT_EQ(failed.detail, english ? "/dev/sdb: creating the filesystem failed (mkfs.fat, exit status 1).\n\n" + mkfs.message
                                     : "/dev/sdb: Erstellen des Dateisystems fehlgeschlagen (mkfs.fat, Status 1).\n\n" + mkfs.message);
    const std::string erase = format_failure_text(choices, shred).detail;
    // The open parenthesis belongs to the match: the tool's name must directly follow the step's
    // description.
    EXPECT_TRUE(contains(erase, english ? "overwriting with random data failed (shred" : "Überschreiben mit Zufallsdaten fehlgeschlagen (shred")) << erase;
    EXPECT_TRUE(contains(erase, shred.message)) << erase;
    const std::string table = format_failure_text(choices, lost).detail;
    EXPECT_TRUE(contains(table, english ? "writing the new partition table failed" : "Schreiben der neuen Partitionstabelle fehlgeschlagen")) << table;
    EXPECT_TRUE(contains(table, "/dev/sdb1")) << table;
    const std::string tools = format_failure_text(choices, install).detail;
    EXPECT_TRUE(contains(tools, "/dev/sdb")) << tools;
    // Tools are installed before anything on the drive is touched, and the message has to reassure
    // the user of that.
    EXPECT_TRUE(contains(tools, english ? "Nothing was erased." : "Es wurde nichts gelöscht.")) << tools;
    EXPECT_TRUE(contains(tools, "dosfstools")) << tools;
    // The expected meaning is fetched inside the language loop, so it is in the same language as
    // the text being checked.
    EXPECT_TRUE(contains(tools, "16: " + install_status_meaning(16))) << tools;
    EXPECT_TRUE(contains(tools, install.install.message)) << tools;
  });
}

TEST(FormatMessages, TheProgressWindowNamesEachStep) {
  const Filesystem& fat = *find_filesystem("vfat");
  in_both_languages([&](bool english) {
    EXPECT_EQ(format_progress_title("/dev/sdb"), english ? "Formatting /dev/sdb" : "Formatiere /dev/sdb");
    // -1 means that the step has no percentage to report.
    EXPECT_EQ(format_step_text(fat, {FormatStep::install_tools, -1}),
              english ? "Installing the tools (dosfstools)…" : "Installiere Werkzeuge (dosfstools)…");
    EXPECT_EQ(format_step_text(fat, {FormatStep::secure_erase, -1}),
              english ? "Overwriting with random data…" : "Überschreibe mit Zufallsdaten…");
    // The bar shows the percentage; the step's line says only what runs.
    EXPECT_EQ(format_step_text(fat, {FormatStep::secure_erase, 42}),
              english ? "Overwriting with random data…" : "Überschreibe mit Zufallsdaten…");
    EXPECT_EQ(format_step_text(fat, {FormatStep::partition_table, -1}),
              english ? "Writing a new partition table…" : "Schreibe neue Partitionstabelle…");
    EXPECT_EQ(format_step_text(fat, {FormatStep::create_filesystem, -1}),
              english ? "Creating the filesystem (FAT32)…" : "Erstelle Dateisystem (FAT32)…");
  });
}

// Every command of the pipeline is run through the shell into stand-ins that record their
// arguments; a label or device name that broke out of its argument would show up as extra or
// changed arguments, or as a file created by the injected command.
TEST(FormatPipeline, HostileLabelsAndDeviceNamesReachEveryToolAsOneArgument) {
  StandIns tools;
  for (const char* tool : {"shred", "parted", "wipefs"}) tools.add(tool);
  for (const auto& filesystem : filesystems()) tools.add(std::string(filesystem.mkfs));
  // The hostile words and device names try to create this file; its absence at the end shows that
  // no shell ran them.
  const std::string pwned = scratch_dir() + "/pwned";
  const std::vector<std::string> labels = hostile_words(pwned);
  // Not device nodes at all: paths inside the scratch directory, so nothing real is reached
  // even if a stand-in were missing.
  const std::vector<std::string> devices = {scratch_dir() + "/mapper/my disk",
                                            scratch_dir() + "/dm;touch " + pwned,
                                            scratch_dir() + "/$(touch " + pwned + ")"};

  std::vector<Argv> commands;
  for (const auto& device : devices)
    for (const Argv& command : {secure_erase_command(device), new_table_command(device), new_partition_command(device),
                                wipe_signatures_command(device)}) {
      // Kept in the order of execution, so that commands[i] and the i-th recorded call belong
      // together.
      commands.push_back(command);
      run_program(command);
    }
  const auto calls = tools.calls();
  // Must hold before the loop indexes commands with positions from calls; it also catches a
  // command that ran twice or not at all.
  ASSERT_EQ(calls.size(), commands.size());
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // Each tool gets exactly the words it was given, the device among them whole.
    EXPECT_EQ(calls[i].tool, commands[i].front());
    EXPECT_EQ(calls[i].args, Argv(commands[i].begin() + 1, commands[i].end())) << shown_command(commands[i]);
    // Four commands run per device, so i / 4 recovers the device: calls 0 to 3 belong to the
    // first, call 5 to the second. The path must occur exactly once as a complete argument.
    EXPECT_EQ(std::count(calls[i].args.begin(), calls[i].args.end(), devices[i / 4]), 1) << shown_command(commands[i]);
  }

  for (const auto& filesystem : filesystems()) {
    for (const auto& label : labels) {
      // The record keeps growing across the test, so each run is judged by the single call it
      // adds.
      const auto before = tools.calls().size();
      EXPECT_EQ(run_program(filesystem_command(filesystem, label, devices[0])).status, 0);
      const auto after = tools.calls();
      ASSERT_EQ(after.size(), before + 1) << filesystem.id << " " << label;
      EXPECT_EQ(after.back().tool, filesystem.mkfs);
      const auto& args = after.back().args;
      // Guards the indexing below: with fewer than two arguments, size() - 2 would wrap around to
      // a huge unsigned value.
      ASSERT_GE(args.size(), 3u);
      // The label comes directly before the device, which is always last. An option added after
      // either of them would break this check.
      EXPECT_EQ(args[args.size() - 2], label) << filesystem.id;
      EXPECT_EQ(args.back(), devices[0]) << filesystem.id;
    }
  }
  // Checked after all tools have run, so it covers the device commands as well as each pairing of
  // filesystem and label.
  EXPECT_FALSE(file_exists(pwned));
}

TEST(FormatPipeline, GivesUpWaitingForANodeThatNeverAppears) {
  const std::string file = scratch_dir() + "/not-a-device";
  write_file(file, "x");
  // steady_clock is not affected by changes to the system time, which could otherwise distort the
  // measured wait.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(wait_for_device_node(scratch_dir() + "/missing", std::chrono::milliseconds(300)));
  EXPECT_FALSE(wait_for_device_node(file, std::chrono::milliseconds(300)));  // a file is no partition
  const auto waited = std::chrono::steady_clock::now() - start;
  // Two waits of 300 ms each add up to 600 ms. A shorter total would mean that one of them gave up
  // early, for example on seeing the regular file.
  EXPECT_GE(waited, std::chrono::milliseconds(600));
  // The upper bound leaves room for a slow machine but still catches a wait that runs far past its
  // timeout.
  EXPECT_LT(waited, std::chrono::seconds(3));
}

}  // namespace
}  // namespace kelvari::test
