/*
 * Turns facts about a drive, already gathered by the caller, into the wording of its heading,
 * tooltip and action label, and of the size and free-space texts. Nothing here reads a device or
 * keeps state, so calling the functions again after a language switch is enough to get new texts.
 * The heading is markup, so the strings put into it are escaped; the tooltip is plain text, where
 * the model's counterparts, file name and serial number, are only made valid UTF-8.
 */
#include "pages/drive_group_texts.hpp"

#include <glibmm/markup.h>
#include <glibmm/ustring.h>

#include "core/sizes.hpp"
#include "core/texts.hpp"
#include "partitions/partition_texts.hpp"

namespace kelvari {

namespace {

// Models and file names are bytes as the kernel gives them; markup that is not valid UTF-8 is
// refused whole.
std::string valid(const std::string& text) { return Glib::ustring(text).make_valid(); }
std::string escaped(const std::string& text) { return Glib::Markup::escape_text(valid(text)); }

// What a drive without a model of its own is.
std::string nature_name(const DiskFacts& disk) {
  switch (disk.nature) {
    case DeviceNature::loop: return tr("Loop-Gerät", "Loop device");
    case DeviceNature::zram: return tr("Komprimierter Arbeitsspeicher", "Compressed memory");
    case DeviceNature::ram: return tr("RAM-Disk", "RAM disk");
    case DeviceNature::optical: return tr("Optisches Laufwerk", "Optical drive");
    case DeviceNature::drive: break;
  }
  // Reached only for a plain drive, since the other natures have returned above; built_on then
  // tells a device assembled from others from real hardware.
  if (!disk.built_on.empty()) return tr("Zusammengesetztes Gerät", "Composite device");
  // Empty means there is nothing to say, and the heading then starts with the node.
  return {};
}

std::string nodes_text(const std::vector<std::string>& nodes) { return joined(nodes, ", "); }

}  // namespace

std::string drive_heading_markup(const HeadingFacts& drive) {
  const DiskFacts& disk = drive.disk;
  std::string markup;
  // A model wins over the nature, even for a loop device or an optical drive.
  const std::string name = disk.model.empty() ? nature_name(disk) : disk.model;
  if (!name.empty()) markup += "<b>" + escaped(name) + "</b>  ";
  markup += escaped(disk.node);
  // A size of 0 is left out instead of being shown.
  if (disk.size_bytes) markup += "  ·  " + size_text(disk.size_bytes);
  if (can_hold_table(disk)) markup += "  ·  " + escaped(table_type_text(drive.table, drive.table_name));
  return markup;
}

std::string drive_heading_tooltip(const HeadingFacts& drive) {
  const DiskFacts& disk = drive.disk;
  std::string text;
  switch (disk.nature) {
    case DeviceNature::loop:
      text = disk.backing_file.empty() ? tr("Loop-Gerät ohne Datei", "Loop device without a file")
                                       : tr("Loop-Gerät für " + valid(disk.backing_file), "Loop device for " + valid(disk.backing_file));
      break;
    case DeviceNature::zram:
      text = tr("Komprimierter Arbeitsspeicher (zram), kein eigenes Gerät",
                "Compressed memory (zram), no hardware of its own");
      break;
    case DeviceNature::ram:
      text = tr("RAM-Disk im Arbeitsspeicher, kein eigenes Gerät", "RAM disk in memory, no hardware of its own");
      break;
    case DeviceNature::drive:
    case DeviceNature::optical:
      // The parts take precedence over the serial number, which a composite device does not show
      // even if it has one.
      if (!disk.built_on.empty())
        text = tr("Aufgebaut auf " + nodes_text(disk.built_on) + ", kein eigenes Gerät",
                  "Built on " + nodes_text(disk.built_on) + ", no hardware of its own");
      else
        text = tr("Seriennummer: ", "Serial number: ") +
               (disk.serial.empty() ? tr("unbekannt", "unknown") : valid(disk.serial));
      break;
  }
  // Other table types get no line at all, so free_bytes counts only for these two.
  if (drive.table == TableType::gpt || drive.table == TableType::mbr)
    text += "\n" + tr("Frei in der Partitionstabelle: ", "Free in the partition table: ") + size_text(drive.free_bytes);
  if (disk.on_system_disk)
    text += "\n" + tr("Das laufende System liegt auf diesem Laufwerk.", "The running system lives on this drive.");
  return text;
}

std::string drive_actions_text(const std::string& drive) {
  return tr("Laufwerksaktionen für " + drive, "Drive actions for " + drive);
}

// With use known, the total comes from it and size_bytes is ignored.
std::string device_size_text(std::uint64_t size_bytes, const std::optional<SpaceUse>& use) {
  if (!use) return size_text(size_bytes);
  return tr(size_text(use->used) + " von " + size_text(use->total) + " belegt",
            size_text(use->used) + " of " + size_text(use->total) + " used");
}

double used_fraction(const SpaceUse& use) {
  // Dividing 0 by 0 would give NaN.
  if (use.total == 0) return 0;
  const double fraction = static_cast<double>(use.used) / static_cast<double>(use.total);
  // Keeps the result within 0 to 1: 30 used of 120 gives 0.25, while 130 of 120 gives 1.
  return fraction > 1 ? 1 : fraction;
}

std::string free_space_text(std::uint64_t bytes) {
  return tr("Freier Bereich ", "Free space ") + size_text(bytes);
}

}  // namespace kelvari
