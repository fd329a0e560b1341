// The image writer's texts in both languages: the progress line, the sizes that name a drive
// and an image, and the explanation of each way a write can fail.
#include <gtest/gtest.h>

#include "core/texts.hpp"
#include "flash/flash_texts.hpp"

namespace kelvari {
namespace {

// Runs each text check twice, once per language, with the test parameter deciding which one. SetUp
// copies the parameter into the global is_english, which the text functions depend on, and
// TearDown puts German back for whatever runs next in the process. The tests then pass finished
// values (progress, drive facts, write results) to the text functions and compare whole sentences,
// with pick choosing the expected one.
class FlashTexts : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { is_english = GetParam(); }
  void TearDown() override { is_english = false; }
  // Reads the parameter and not is_english, so the expectation does not depend on the global that
  // the tested functions use.
  std::string pick(const std::string& de, const std::string& en) const { return GetParam() ? en : de; }
};

TEST_P(FlashTexts, ProgressLineGivesAmountSpeedAndTimeLeft) {
  struct Case {
    WriteProgress progress;
    double seconds;
    std::string de, en;
  };
  // Speed is bytes done divided by seconds, and the time left is rounded up: 12.5 MB in 2.5 s is
  // 5.0 MB/s, the other 27.5 MB need 5.5 s, shown as 0:06. Likewise 6500 MB at 15 MB/s is 433.3 s,
  // shown as 7:14. Hours appear once they are needed, as in 32000 s = 8:53:20. Megabytes have one
  // decimal, gigabytes two.
  const std::vector<Case> cases = {
      {{WriteStep::writing, 0, 40'000'000}, 0.0, "0,0 MB von 40,0 MB", "0.0 MB of 40.0 MB"},
      // Too early for a speed.
      {{WriteStep::writing, 1'000'000, 40'000'000}, 0.1, "1,0 MB von 40,0 MB", "1.0 MB of 40.0 MB"},
      {{WriteStep::writing, 12'500'000, 40'000'000}, 2.5, "12,5 MB von 40,0 MB · 5,0 MB/s · noch 0:06",
       "12.5 MB of 40.0 MB · 5.0 MB/s · 0:06 left"},
      {{WriteStep::verifying, 1'500'000'000, 8'000'000'000}, 100.0,
       "1,50 GB von 8,00 GB · 15,0 MB/s · noch 7:14", "1.50 GB of 8.00 GB · 15.0 MB/s · 7:14 left"},
      {{WriteStep::writing, 10'000'000, 32'010'000'000}, 10.0, "10,0 MB von 32,01 GB · 1,0 MB/s · noch 8:53:20",
       "10.0 MB of 32.01 GB · 1.0 MB/s · 8:53:20 left"},
      {{WriteStep::writing, 40'000'000, 40'000'000}, 4.0, "40,0 MB von 40,0 MB · 10,0 MB/s · noch 0:00",
       "40.0 MB of 40.0 MB · 10.0 MB/s · 0:00 left"},
      {{WriteStep::flushing, 0, 0}, 3.0, "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(progress_text(c.progress, c.seconds), pick(c.de, c.en));
  EXPECT_EQ(step_text(WriteStep::writing), pick("Schreibe…", "Writing…"));
  EXPECT_EQ(step_text(WriteStep::flushing), pick("Puffer werden geschrieben…", "Flushing buffers…"));
  EXPECT_EQ(step_text(WriteStep::verifying), pick("Prüfe…", "Verifying…"));
}

TEST_P(FlashTexts, DriveAndImageAreNamedWithExactSizes) {
  // Units are decimal, so 30752636928 bytes round to 30.75 GB, and the exact count follows because
  // rounding can hide a difference that matters.
  EXPECT_EQ(drive_text("/dev/sdb", {30'752'636'928, "Ultra Fit"}),
            pick("/dev/sdb (Ultra Fit, 30,75 GB (30752636928 Bytes))", "/dev/sdb (Ultra Fit, 30.75 GB (30752636928 bytes))"));
  // An empty model drops out together with its comma.
  EXPECT_EQ(drive_text("/dev/loop3", {16'777'216, ""}),
            pick("/dev/loop3 (16,8 MB (16777216 Bytes))", "/dev/loop3 (16.8 MB (16777216 bytes))"));
  // A size of 0 stands for unknown and must not be shown as an empty drive.
  EXPECT_EQ(drive_text("/dev/sdz", {0, "Card"}), pick("/dev/sdz (Card, Größe unbekannt)", "/dev/sdz (Card, size unknown)"));
  // One byte more than the drive: the rounded sizes agree, the exact ones do not.
  EXPECT_EQ(too_large_detail(16'777'217, "/dev/loop3", {16'777'216, ""}),
            pick("Das Abbild (16,8 MB (16777217 Bytes)) ist größer als /dev/loop3 (16,8 MB (16777216 Bytes)). "
                 "Es wurde nichts geschrieben.",
                 "The image (16.8 MB (16777217 bytes)) is larger than /dev/loop3 (16.8 MB (16777216 bytes)). "
                 "Nothing was written."));
  // The question before erasing names path, model and exact size, so that two similar drives can
  // be told apart.
  EXPECT_EQ(confirmation_detail("/dev/sdb", {30'752'636'928, "Ultra Fit"}),
            pick("Das Abbild wird auf /dev/sdb (Ultra Fit, 30,75 GB (30752636928 Bytes)) geschrieben. Alles, was "
                 "auf diesem Laufwerk gespeichert ist, wird gelöscht.",
                 "The image will be written to /dev/sdb (Ultra Fit, 30.75 GB (30752636928 bytes)). Everything "
                 "stored on this drive will be erased."));
}

TEST_P(FlashTexts, FailureDetailNamesTheStepTheByteAndTheReason) {
  using F = WriteResult::Failure;
  struct Case {
    WriteResult result;
    std::string de, en;
  };
  // Whether an offset is named depends on the failure. An image failure at 0 leaves the byte out
  // and one at 4194304 names it; opening the drive and flushing have no position to give. A
  // mismatch has an offset but no system message, so its reason is empty.
  const std::vector<Case> cases = {
      {{F::none, 0, ""}, "", ""},
      {{F::image, 0, "Compressed data is corrupt"}, "Das Abbild konnte nicht gelesen werden: Compressed data is corrupt",
       "The image could not be read: Compressed data is corrupt"},
      {{F::image, 4194304, "Compressed data is corrupt"},
       "Das Abbild konnte ab Byte 4194304 nicht gelesen werden: Compressed data is corrupt",
       "The image could not be read at byte 4194304: Compressed data is corrupt"},
      {{F::target, 0, "Device or resource busy"}, "Das Laufwerk konnte nicht geöffnet werden: Device or resource busy",
       "The drive could not be opened: Device or resource busy"},
      {{F::write, 8388608, "Input/output error"}, "Schreiben fehlgeschlagen bei Byte 8388608: Input/output error",
       "Writing failed at byte 8388608: Input/output error"},
      {{F::flush, 0, "Input/output error"}, "Die Puffer konnten nicht geschrieben werden: Input/output error",
       "The buffers could not be flushed: Input/output error"},
      {{F::read_back, 512, "Input/output error"}, "Zurücklesen fehlgeschlagen bei Byte 512: Input/output error",
       "Reading back failed at byte 512: Input/output error"},
      {{F::mismatch, 5246979, ""}, "Prüfung fehlgeschlagen: Das Laufwerk weicht ab Byte 5246979 vom Abbild ab.",
       "Verification failed: the drive differs from the image at byte 5246979."},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_detail(c.result), pick(c.de, c.en));
}

// testing::Bool() gives false and then true, so German runs first. The names make a failing run
// readable as Language/FlashTexts with German or English at its end.
INSTANTIATE_TEST_SUITE_P(Language, FlashTexts, testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "English" : "German"); });

}  // namespace
}  // namespace kelvari
