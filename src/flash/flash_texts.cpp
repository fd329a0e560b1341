#include "flash/flash_texts.hpp"

#include <cmath>
#include <filesystem>
#include <format>

#include "core/sizes.hpp"
#include "core/texts.hpp"
#include "inventory/identity.hpp"

namespace kelvari {

namespace {

std::string duration(double seconds) {
  const auto total = static_cast<long long>(std::ceil(seconds));
  const long long hours = total / 3600, minutes = total / 60 % 60, rest = total % 60;
  if (hours > 0) return std::format("{}:{:02}:{:02}", hours, minutes, rest);
  return std::format("{}:{:02}", minutes, rest);
}

}  // namespace

std::string step_text(WriteStep step) {
  switch (step) {
    case WriteStep::writing:
      return tr("Schreibe…", "Writing…");
    case WriteStep::flushing:
      return tr("Puffer werden geschrieben…", "Flushing buffers…");
    case WriteStep::verifying:
      return tr("Prüfe…", "Verifying…");
  }
  return {};
}

std::string progress_text(const WriteProgress& progress, double seconds) {
  if (progress.step == WriteStep::flushing) return {};
  const bool known = progress.total > 0 || progress.file_total == 0;
  std::string text = size_text(progress.done);
  if (known) text += tr(" von ", " of ") + size_text(progress.total);
  // Below a quarter of a second the speed is mostly the start's noise.
  if (progress.done == 0 || seconds < 0.25) return text;
  const double rate = static_cast<double>(progress.done) / seconds;
  text += " · " + size_text(static_cast<std::uint64_t>(rate)) + "/s";
  double left = 0;
  if (known) {
    left = static_cast<double>(progress.total - std::min(progress.done, progress.total)) / rate;
  } else {
    // Of an image whose size is not known, the part of the compressed file read tells.
    const double fraction = progress_fraction(progress);
    if (fraction <= 0) return text;
    left = seconds * (1 - fraction) / fraction;
  }
  text += " · " + tr("noch " + duration(left), duration(left) + " left");
  return text;
}

std::string exact_size_text(std::uint64_t bytes) {
  return size_text(bytes) + " (" + std::to_string(bytes) + tr(" Bytes)", " bytes)");
}

std::string drive_text(const std::string& device, const DriveFacts& facts) {
  std::string about = facts.model.empty() ? "" : facts.model + ", ";
  about += facts.size > 0 ? exact_size_text(facts.size) : tr("Größe unbekannt", "size unknown");
  return device + " (" + about + ")";
}

std::string confirmation_detail(const std::string& device, const DriveFacts& facts) {
  return tr("Das Abbild wird auf " + drive_text(device, facts) +
                " geschrieben. Alles, was auf diesem Laufwerk gespeichert ist, wird gelöscht.",
            "The image will be written to " + drive_text(device, facts) +
                ". Everything stored on this drive will be erased.");
}

std::string too_large_detail(std::uint64_t image_bytes, const std::string& device, const DriveFacts& facts) {
  return tr("Das Abbild (" + exact_size_text(image_bytes) + ") ist größer als " + drive_text(device, facts) +
                ". Es wurde nichts geschrieben.",
            "The image (" + exact_size_text(image_bytes) + ") is larger than " + drive_text(device, facts) +
                ". Nothing was written.");
}

std::string drive_changed_write_detail(const std::string& device) {
  return drive_changed_text(device) + " " +
         tr("Es wurde nichts geschrieben; die Listen sind neu eingelesen.",
            "Nothing was written; the lists have been read again.");
}

std::string failure_detail(const WriteResult& result) {
  const std::string at = std::to_string(result.offset);
  const std::string reason = result.reason.empty() ? "" : ": " + result.reason;
  const std::string sums = std::filesystem::path(result.checksum_file).filename().string();
  switch (result.failure) {
    case WriteResult::Failure::none:
      return {};
    case WriteResult::Failure::image:
      // At byte 0 nothing was written yet: the image could not be opened at all.
      if (result.offset == 0 && !result.compressed)
        return tr("Das Abbild konnte nicht gelesen werden", "The image could not be read") + reason;
      if (result.compressed) {
        const std::string in_file = std::to_string(result.file_offset);
        return tr("Das Abbild konnte ab Byte " + at + " nicht gelesen werden (beim Entpacken, Byte " + in_file +
                      " der komprimierten Datei)",
                  "The image could not be read at byte " + at + " (decompressing, byte " + in_file +
                      " of the compressed file)") +
               reason;
      }
      return tr("Das Abbild konnte ab Byte " + at + " nicht gelesen werden", "The image could not be read at byte " + at) +
             reason;
    case WriteResult::Failure::target:
      return tr("Das Laufwerk konnte nicht geöffnet werden", "The drive could not be opened") + reason;
    case WriteResult::Failure::write:
      return tr("Schreiben fehlgeschlagen bei Byte " + at, "Writing failed at byte " + at) + reason;
    case WriteResult::Failure::flush:
      return tr("Die Puffer konnten nicht geschrieben werden", "The buffers could not be flushed") + reason;
    case WriteResult::Failure::read_back:
      return tr("Zurücklesen fehlgeschlagen bei Byte " + at, "Reading back failed at byte " + at) + reason;
    case WriteResult::Failure::mismatch:
      return tr("Prüfung fehlgeschlagen: Das Laufwerk weicht ab Byte " + at + " vom Abbild ab.",
                "Verification failed: the drive differs from the image at byte " + at + ".");
    case WriteResult::Failure::checksum:
      return tr("Das Abbild ist beschädigt: Seine SHA-256-Prüfsumme stimmt nicht mit " + sums +
                    " überein. Das Laufwerk sollte nicht benutzt werden; laden Sie das Abbild erneut herunter.",
                "The image is damaged: its SHA-256 checksum does not match " + sums +
                    ". The drive should not be used; download the image again.");
    case WriteResult::Failure::signature:
      return tr("Die Signatur von " + sums + " ist ungültig (Schlüssel " + result.signed_by +
                    "): Die Prüfsummen sind nicht die veröffentlichten. Es wurde nichts gelöscht.",
                "The signature of " + sums + " is not valid (key " + result.signed_by +
                    "): the checksums are not the published ones. Nothing was erased.");
    case WriteResult::Failure::too_large:
      return tr("Das Abbild passt nicht auf das Laufwerk: Es war nach " + exact_size_text(result.offset) +
                    " noch nicht zu Ende (seine Größe steht in diesem Format nicht vorab fest). Das Laufwerk "
                    "enthält ein unvollständiges Abbild.",
                "The image does not fit on the drive: it had not ended after " + exact_size_text(result.offset) +
                    " (this format does not record its size beforehand). The drive holds an incomplete image.");
  }
  return {};
}

std::string image_format_text(ImageFormat format) {
  const std::string& name = image_format_name(format);
  return name.empty() ? tr("unkomprimiert", "uncompressed") : name;
}

Text failure_text(const WriteResult& result) {
  WriteResult facts = result;
  facts.log = {};
  return [facts] { return failure_detail(facts); };
}

std::string checksum_matches_text() { return tr("Prüfsumme stimmt", "Checksum matches"); }

std::string signed_by_text(const std::string& key) { return tr("signiert von " + key, "signed by " + key); }

std::string checksum_found_text(const ChecksumFound& found) {
  if (!found.found()) return tr("Keine Prüfsumme gefunden", "No checksum found");
  const std::string file = std::filesystem::path(found.file).filename().string();
  switch (found.signature) {
    case SignatureCheck::verified:
      return tr("Prüfsumme gefunden (" + file + ", signiert)", "Checksum found (" + file + ", signed)");
    case SignatureCheck::unknown_key:
      return tr("Prüfsumme gefunden (" + file + ", signiert mit einem nicht installierten Schlüssel)",
                "Checksum found (" + file + ", signed with a key that is not installed)");
    case SignatureCheck::bad:
      return tr("Prüfsumme gefunden (" + file + "), aber ihre Signatur ist ungültig",
                "Checksum found (" + file + "), but its signature is not valid");
    case SignatureCheck::none:
      break;
  }
  return tr("Prüfsumme gefunden (" + file + ")", "Checksum found (" + file + ")");
}

std::string eject_option_text() { return tr("Nach dem Schreiben auswerfen", "Eject when done"); }

std::string success_detail(const WriteResult& result) {
  std::string text;
  if (result.checksum == WriteResult::Checksum::matched) {
    text = checksum_matches_text();
    if (!result.signed_by.empty()) text += " (" + signed_by_text(result.signed_by) + ")";
    text += ".";
  }
  auto add = [&text](const std::string& sentence) { text += (text.empty() ? "" : " ") + sentence; };
  if (result.eject == WriteResult::Eject::ejected)
    add(tr("Das Laufwerk wurde ausgeworfen und kann jetzt abgezogen werden.",
           "The drive has been ejected and can be pulled out now."));
  else if (result.eject == WriteResult::Eject::not_possible)
    add(tr("Das Laufwerk konnte nicht ausgeworfen werden", "The drive could not be ejected") +
        (result.eject_reason.empty() ? "" : ": " + result.eject_reason) + ".");
  return text;
}

std::string drive_image_step_text(WriteStep step) {
  if (step == WriteStep::writing) return tr("Lese Laufwerk…", "Reading the drive…");
  return step_text(step);
}

std::string drive_image_success_detail(const DriveImageResult& result, const std::string& file) {
  std::string text = tr("Das Laufwerk (" + exact_size_text(result.bytes) + ") wurde als " + file + " gespeichert (" +
                            exact_size_text(result.file_bytes) + ").",
                        "The drive (" + exact_size_text(result.bytes) + ") has been saved as " + file + " (" +
                            exact_size_text(result.file_bytes) + ").");
  if (!result.checksum_file.empty())
    text += " " + tr("Die Prüfsumme steht in " + result.checksum_file + ".",
                     "Its checksum is in " + result.checksum_file + ".");
  return text;
}

Text drive_image_failure_text(const DriveImageResult& result) {
  DriveImageResult facts = result;
  facts.log = {};
  return [facts] { return drive_image_failure_detail(facts); };
}

std::string drive_image_failure_detail(const DriveImageResult& result) {
  const std::string at = std::to_string(result.offset);
  const std::string reason = result.reason.empty() ? "" : ": " + result.reason;
  switch (result.failure) {
    case DriveImageResult::Failure::none:
      return {};
    case DriveImageResult::Failure::same_drive:
      return tr("Die Datei läge auf dem Laufwerk, das gelesen wird. Wählen Sie einen Ort auf einem anderen Laufwerk.",
                "The file would be on the drive being read. Choose a place on another drive.");
    case DriveImageResult::Failure::no_room:
      if (result.needed > 0)
        return tr("Auf dem Ziel ist nicht genug Platz: " + exact_size_text(result.needed) + " nötig, " +
                      exact_size_text(result.available) + " frei. Es wurde nichts gespeichert.",
                  "The target has too little room: " + exact_size_text(result.needed) + " needed, " +
                      exact_size_text(result.available) + " free. Nothing was saved.");
      return tr("Auf dem Ziel war nach Byte " + at + " des Laufwerks kein Platz mehr; die Datei wurde entfernt.",
                "The target ran out of room after byte " + at + " of the drive; the file has been removed.");
    case DriveImageResult::Failure::source:
      return tr("Das Laufwerk konnte ab Byte " + at + " nicht gelesen werden", "The drive could not be read at byte " + at) +
             reason;
    case DriveImageResult::Failure::target:
      return tr("Die Datei konnte nicht angelegt werden", "The file could not be created") + reason;
    case DriveImageResult::Failure::write:
      return tr("Schreiben der Datei fehlgeschlagen", "Writing the file failed") + reason;
    case DriveImageResult::Failure::compress:
      return tr("Komprimieren fehlgeschlagen", "Compressing failed") + reason;
    case DriveImageResult::Failure::read_back:
      return tr("Die Datei konnte zur Prüfung nicht gelesen werden", "The file could not be read back") + reason;
    case DriveImageResult::Failure::mismatch:
      return tr("Prüfung fehlgeschlagen: Die Datei weicht ab Byte " + at + " vom Laufwerk ab; sie wurde entfernt.",
                "Verification failed: the file differs from the drive at byte " + at + "; it has been removed.");
    case DriveImageResult::Failure::stopped:
      return tr("Abgebrochen; die unvollständige Datei wurde entfernt.", "Stopped; the incomplete file has been removed.");
  }
  return {};
}

}  // namespace kelvari
