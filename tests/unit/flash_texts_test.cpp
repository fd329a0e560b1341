// The image writer's texts in both languages: the progress line, the sizes that name a drive
// and an image, and the explanation of each way a write can fail.
#include <gtest/gtest.h>

#include <optional>

#include "core/texts.hpp"
#include "flash/flash_texts.hpp"
#include "support/language.hpp"

namespace kelvari {
namespace {

// Compares the image writer's user-visible strings with complete expected sentences, so a changed
// word or separator fails here. GoogleTest runs each TEST_P body twice, with false for German and
// true for English. SetUp creates the language object before the body and TearDown drops it
// afterwards, while pick() chooses the expected string by the same parameter. The setting and the
// expectation therefore cannot drift apart within a run. The bodies fill in result structures by
// hand and pass them to the text functions, so no drive is opened.
class FlashTexts : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { language_.emplace(GetParam()); }
  // GoogleTest calls TearDown even after a fatal assertion in the body, so the language object
  // does not outlive its own test.
  void TearDown() override { language_.reset(); }
  // Empty until SetUp, because the object takes the language as a constructor argument.
  std::optional<test::ScopedLanguage> language_;
  // German comes first and English second at each call; swapped arguments fail in both runs
  // wherever the two texts differ.
  std::string pick(const std::string& de, const std::string& en) const { return GetParam() ? en : de; }
};

TEST_P(FlashTexts, ProgressLineGivesAmountSpeedAndTimeLeft) {
  // progress lists the step, the bytes done and the total; seconds is the time elapsed so far,
  // from which speed and time left follow.
  struct Case {
    WriteProgress progress;
    double seconds;
    std::string de, en;
  };
  // Sizes and speeds in binary units, as everywhere in the program.
  const std::vector<Case> cases = {
      {{WriteStep::writing, 0, 40'000'000}, 0.0, "0 B von 38.1 MiB", "0 B of 38.1 MiB"},
      // Too early for a speed.
      {{WriteStep::writing, 1'000'000, 40'000'000}, 0.1, "976.6 KiB von 38.1 MiB", "976.6 KiB of 38.1 MiB"},
      {{WriteStep::writing, 12'500'000, 40'000'000}, 2.5, "11.9 MiB von 38.1 MiB · 4.8 MiB/s · noch 0:06",
       "11.9 MiB of 38.1 MiB · 4.8 MiB/s · 0:06 left"},
      {{WriteStep::verifying, 1'500'000'000, 8'000'000'000}, 100.0,
       "1.4 GiB von 7.5 GiB · 14.3 MiB/s · noch 7:14", "1.4 GiB of 7.5 GiB · 14.3 MiB/s · 7:14 left"},
      {{WriteStep::writing, 10'000'000, 32'010'000'000}, 10.0, "9.5 MiB von 29.8 GiB · 976.6 KiB/s · noch 8:53:20",
       "9.5 MiB of 29.8 GiB · 976.6 KiB/s · 8:53:20 left"},
      {{WriteStep::writing, 40'000'000, 40'000'000}, 4.0, "38.1 MiB von 38.1 MiB · 9.5 MiB/s · noch 0:00",
       "38.1 MiB of 38.1 MiB · 9.5 MiB/s · 0:00 left"},
      {{WriteStep::flushing, 0, 0}, 3.0, "", ""},
  };
  // Third case traced: 12,500,000 bytes in 2.5 s are 5,000,000 bytes/s, or 4.8 MiB/s, and the
  // remaining 27,500,000 bytes need 5.5 s, shown as 0:06. The verifying case fixes the rounding as
  // upwards: 6,500,000,000 bytes at 15,000,000 bytes/s take 433.3 s and appear as 7:14, not 7:13.
  // Hours appear only when needed, as in 32,000 s = 8:53:20.
  for (const auto& c : cases) EXPECT_EQ(progress_text(c.progress, c.seconds), pick(c.de, c.en));
  EXPECT_EQ(step_text(WriteStep::writing), pick("Schreibe…", "Writing…"));
  // progress_text gives an empty string while flushing, so of the two texts only this one tells
  // the user what is going on.
  EXPECT_EQ(step_text(WriteStep::flushing), pick("Puffer werden geschrieben…", "Flushing buffers…"));
  EXPECT_EQ(step_text(WriteStep::verifying), pick("Prüfe…", "Verifying…"));
}

TEST_P(FlashTexts, DriveAndImageAreNamedWithExactSizes) {
  // The size appears rounded and in exact bytes: 30752636928 / 1024^3 is 28.6 GiB. The model name
  // goes in front of it, inside the same parentheses.
  EXPECT_EQ(drive_text("/dev/sdb", {30'752'636'928, "Ultra Fit"}),
            pick("/dev/sdb (Ultra Fit, 28.6 GiB (30752636928 Bytes))", "/dev/sdb (Ultra Fit, 28.6 GiB (30752636928 bytes))"));
  // An empty model name must take its comma with it, leaving only the size in the parentheses.
  EXPECT_EQ(drive_text("/dev/loop3", {16'777'216, ""}),
            pick("/dev/loop3 (16.0 MiB (16777216 Bytes))", "/dev/loop3 (16.0 MiB (16777216 bytes))"));
  // A size of 0 stands for unknown and must not be printed as "0 B".
  EXPECT_EQ(drive_text("/dev/sdz", {0, "Card"}), pick("/dev/sdz (Card, Größe unbekannt)", "/dev/sdz (Card, size unknown)"));
  // One byte more than the drive: the rounded sizes agree, the exact ones do not.
  EXPECT_EQ(too_large_detail(16'777'217, "/dev/loop3", {16'777'216, ""}),
            pick("Das Abbild (16.0 MiB (16777217 Bytes)) ist größer als /dev/loop3 (16.0 MiB (16777216 Bytes)). "
                 "Es wurde nichts geschrieben.",
                 "The image (16.0 MiB (16777217 bytes)) is larger than /dev/loop3 (16.0 MiB (16777216 bytes)). "
                 "Nothing was written."));
  // The drive is described here exactly as drive_text words it, so a change to that format also
  // changes this expectation.
  EXPECT_EQ(confirmation_detail("/dev/sdb", {30'752'636'928, "Ultra Fit"}),
            pick("Das Abbild wird auf /dev/sdb (Ultra Fit, 28.6 GiB (30752636928 Bytes)) geschrieben. Alles, was "
                 "auf diesem Laufwerk gespeichert ist, wird gelöscht.",
                 "The image will be written to /dev/sdb (Ultra Fit, 28.6 GiB (30752636928 bytes)). Everything "
                 "stored on this drive will be erased."));
}

TEST_P(FlashTexts, FailureDetailNamesTheStepTheByteAndTheReason) {
  using F = WriteResult::Failure;
  // The braces of a WriteResult give the kind of failure, the byte offset and the reason, in that
  // order.
  struct Case {
    WriteResult result;
    std::string de, en;
  };
  // Offset 0 and a later offset give different sentences for an unreadable image: at 0 the byte is
  // left out, at 4194304 it is named. The target and flush texts carry no offset, and a mismatch
  // has a position but no reason to append.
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
  // Reasons are passed through untranslated, so the German expectations also end in the English
  // system message.
  for (const auto& c : cases) EXPECT_EQ(failure_detail(c.result), pick(c.de, c.en));
}

TEST_P(FlashTexts, ChecksumFoundBeforeTheWriteAndMatchedAfterIt) {
  ChecksumFound found;
  // A default-constructed ChecksumFound means that nothing was found.
  EXPECT_EQ(checksum_found_text(found), pick("Keine Prüfsumme gefunden", "No checksum found"));
  // The full path is stored, but the text shows only its last component.
  found.file = "/srv/void/sha256sum.txt";
  // 64 characters is the length of a SHA-256 digest in hexadecimal; the digest itself does not
  // appear in the text.
  found.sha256 = std::string(64, 'a');
  EXPECT_EQ(checksum_found_text(found), pick("Prüfsumme gefunden (sha256sum.txt)", "Checksum found (sha256sum.txt)"));
  found.signature = SignatureCheck::verified;
  // The signer is set, yet the expected text says only "signed"; the name has its own text in
  // signed_by_text.
  found.signed_by = "void-release-20250202";
  EXPECT_EQ(checksum_found_text(found),
            pick("Prüfsumme gefunden (sha256sum.txt, signiert)", "Checksum found (sha256sum.txt, signed)"));
  EXPECT_EQ(checksum_matches_text(), pick("Prüfsumme stimmt", "Checksum matches"));
  EXPECT_EQ(signed_by_text("void-release-20250202"),
            pick("signiert von void-release-20250202", "signed by void-release-20250202"));
  EXPECT_EQ(eject_option_text(), pick("Nach dem Schreiben auswerfen", "Eject when done"));

  WriteResult result;
  // With no checksum matched and no ejection attempted there is nothing to add, so the detail is
  // empty.
  EXPECT_EQ(success_detail(result), "");
  // Checksum and ejection each contribute a sentence of their own; setting both also checks how
  // they are joined and where the signer goes.
  result.checksum = WriteResult::Checksum::matched;
  result.signed_by = "void-release-20250202";
  result.eject = WriteResult::Eject::ejected;
  EXPECT_EQ(success_detail(result),
            pick("Prüfsumme stimmt (signiert von void-release-20250202). Das Laufwerk wurde ausgeworfen und kann "
                 "jetzt abgezogen werden.",
                 "Checksum matches (signed by void-release-20250202). The drive has been ejected and can be pulled "
                 "out now."));
  // Starting from a fresh result drops the matched checksum and the signer; left in place, they
  // would put the checksum sentence in front of the ejection text.
  result = WriteResult{};
  result.eject = WriteResult::Eject::not_possible;
  result.eject_reason = "eject: unable to eject";
  EXPECT_EQ(success_detail(result), pick("Das Laufwerk konnte nicht ausgeworfen werden: eject: unable to eject.",
                                         "The drive could not be ejected: eject: unable to eject."));
}

TEST_P(FlashTexts, DamagedImageBadSignatureAndUnknownSizeAreExplained) {
  WriteResult damaged{WriteResult::Failure::checksum, 0, ""};
  // As in the checksum texts, the stored path is shortened to the file name in the message.
  damaged.checksum_file = "/srv/void/sha256sum.txt";
  EXPECT_EQ(failure_detail(damaged),
            pick("Das Abbild ist beschädigt: Seine SHA-256-Prüfsumme stimmt nicht mit sha256sum.txt überein. Das "
                 "Laufwerk sollte nicht benutzt werden; laden Sie das Abbild erneut herunter.",
                 "The image is damaged: its SHA-256 checksum does not match sha256sum.txt. The drive should not be "
                 "used; download the image again."));
  WriteResult bad{WriteResult::Failure::signature, 0, ""};
  bad.checksum_file = "/srv/void/sha256sum.txt";
  // The signer names the key here, although the signature did not hold.
  bad.signed_by = "void-release-20250202";
  EXPECT_EQ(failure_detail(bad),
            pick("Die Signatur von sha256sum.txt ist ungültig (Schlüssel void-release-20250202): Die Prüfsummen sind "
                 "nicht die veröffentlichten. Es wurde nichts gelöscht.",
                 "The signature of sha256sum.txt is not valid (key void-release-20250202): the checksums are not the "
                 "published ones. Nothing was erased."));
  // Only the number is looked for, so the check needs no pick() and holds in both languages.
  EXPECT_NE(failure_detail({WriteResult::Failure::too_large, 8'388'608, ""}).find("8388608"), std::string::npos);
  WriteResult corrupt{WriteResult::Failure::image, 4194304, "incorrect data check"};
  // A compressed image has two positions: 4194304 counts bytes of the unpacked image, 1234567
  // bytes of the compressed file. The text must name both without mixing them up.
  corrupt.compressed = true;
  corrupt.file_offset = 1234567;
  EXPECT_EQ(failure_detail(corrupt),
            pick("Das Abbild konnte ab Byte 4194304 nicht gelesen werden (beim Entpacken, Byte 1234567 der "
                 "komprimierten Datei): incorrect data check",
                 "The image could not be read at byte 4194304 (decompressing, byte 1234567 of the compressed "
                 "file): incorrect data check"));
  // Of a gzip image the size is not known: the amount written, the speed, and the time left by
  // the part of the compressed file read.
  WriteProgress unknown{WriteStep::writing, 20'000'000, 0, 2'500'000, 10'000'000};
  // The two rates come from different counters. Speed is output: 20,000,000 bytes in 2 s are 9.5
  // MiB/s. Time left is input: 2,500,000 of 10,000,000 compressed bytes took 2 s, so the other
  // 7,500,000 take 6 s.
  EXPECT_EQ(progress_text(unknown, 2.0), pick("19.1 MiB · 9.5 MiB/s · noch 0:06", "19.1 MiB · 9.5 MiB/s · 0:06 left"));
  // 2,500,000 / 10,000,000 = 0.25; the total of 0 cannot serve as the divisor.
  EXPECT_DOUBLE_EQ(progress_fraction(unknown), 0.25);
}

TEST_P(FlashTexts, DriveImageOutcomesAreExplained) {
  DriveImageResult saved;
  saved.bytes = 16'777'216;
  saved.file_bytes = 1'000'000;
  // Unlike the checksum file in the writer's texts, both paths are shown in full here, so the user
  // can see where the files went.
  saved.checksum_file = "/backup/stick.img.xz.sha256";
  EXPECT_EQ(drive_image_success_detail(saved, "/backup/stick.img.xz"),
            pick("Das Laufwerk (16.0 MiB (16777216 Bytes)) wurde als /backup/stick.img.xz gespeichert (976.6 KiB (1000000 "
                 "Bytes)). Die Prüfsumme steht in /backup/stick.img.xz.sha256.",
                 "The drive (16.0 MiB (16777216 bytes)) has been saved as /backup/stick.img.xz (976.6 KiB (1000000 "
                 "bytes)). Its checksum is in /backup/stick.img.xz.sha256."));
  DriveImageResult room;
  room.failure = DriveImageResult::Failure::no_room;
  // The exact sizes are 16 and 6 times 1,048,576, so the rounded values come out as 16.0 and 6.0
  // MiB.
  room.needed = 16'777'216;
  room.available = 6'291'456;
  EXPECT_EQ(drive_image_failure_detail(room),
            pick("Auf dem Ziel ist nicht genug Platz: 16.0 MiB (16777216 Bytes) nötig, 6.0 MiB (6291456 Bytes) frei. Es "
                 "wurde nichts gespeichert.",
                 "The target has too little room: 16.0 MiB (16777216 bytes) needed, 6.0 MiB (6291456 bytes) free. "
                 "Nothing was saved."));
  DriveImageResult self;
  self.failure = DriveImageResult::Failure::same_drive;
  EXPECT_EQ(drive_image_failure_detail(self),
            pick("Die Datei läge auf dem Laufwerk, das gelesen wird. Wählen Sie einen Ort auf einem anderen Laufwerk.",
                 "The file would be on the drive being read. Choose a place on another drive."));
  // The step value is shared with the image writer, but here the drive is the source, so "writing"
  // must read as reading the drive.
  EXPECT_EQ(drive_image_step_text(WriteStep::writing), pick("Lese Laufwerk…", "Reading the drive…"));
}

TEST(DriveImageNames, TheFormatsEndingIsAddedOnce) {
  // The ending is completed rather than blindly appended: "stick" gains ".img", "stick.img" gains
  // only ".xz", and a name that already ends in ".img.zst" stays as it is.
  EXPECT_EQ(with_drive_image_extension("/b/stick", DriveImageFormat::img), "/b/stick.img");
  EXPECT_EQ(with_drive_image_extension("/b/stick.img", DriveImageFormat::xz), "/b/stick.img.xz");
  EXPECT_EQ(with_drive_image_extension("/b/stick.img.zst", DriveImageFormat::zst), "/b/stick.img.zst");
  // The ending is recognised whatever its case.
  EXPECT_EQ(drive_image_format_of("/b/stick.IMG.XZ"), DriveImageFormat::xz);
  EXPECT_EQ(drive_image_format_of("/b/stick.img.zst"), DriveImageFormat::zst);
  EXPECT_EQ(drive_image_format_of("/b/stick.img"), DriveImageFormat::img);
}

// testing::Bool() supplies false and true; the lambda turns them into readable test name suffixes,
// which GoogleTest requires to be unique.
INSTANTIATE_TEST_SUITE_P(Language, FlashTexts, testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "English" : "German"); });

}  // namespace
}  // namespace kelvari
