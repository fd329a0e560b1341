#include "flash/flash_texts.hpp"

#include <cmath>
#include <format>

#include "core/texts.hpp"
#include "inventory/identity.hpp"

namespace kelvari {

namespace {

// One or two decimals, with the decimal comma in German.
std::string decimal(double value, int digits) {
  std::string text = std::format("{:.{}f}", value, digits);
  if (!is_english)
    for (auto& c : text)
      if (c == '.') c = ',';
  return text;
}

// Decimal units, as drives are sold and as dd counts.
std::string short_size(std::uint64_t bytes) {
  const double value = static_cast<double>(bytes);
  if (value >= 1e9) return decimal(value / 1e9, 2) + " GB";
  return decimal(value / 1e6, 1) + " MB";
}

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
  std::string text = short_size(progress.done) + tr(" von ", " of ") + short_size(progress.total);
  // Below a quarter of a second the speed is mostly the start's noise.
  if (progress.done == 0 || seconds < 0.25) return text;
  const double rate = static_cast<double>(progress.done) / seconds;
  text += " · " + decimal(rate / 1e6, 1) + " MB/s";
  const double left = static_cast<double>(progress.total - std::min(progress.done, progress.total)) / rate;
  text += " · " + tr("noch " + duration(left), duration(left) + " left");
  return text;
}

std::string exact_size_text(std::uint64_t bytes) {
  return short_size(bytes) + " (" + std::to_string(bytes) + tr(" Bytes)", " bytes)");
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
  switch (result.failure) {
    case WriteResult::Failure::none:
      return {};
    case WriteResult::Failure::image:
      // At byte 0 nothing was written yet: the image could not be opened at all.
      if (result.offset == 0) return tr("Das Abbild konnte nicht gelesen werden", "The image could not be read") + reason;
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
  }
  return {};
}

}  // namespace kelvari
