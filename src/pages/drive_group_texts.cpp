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
    case DeviceNature::loop: return _("Loop device");
    case DeviceNature::zram: return _("Compressed memory");
    case DeviceNature::ram: return _("RAM disk");
    case DeviceNature::optical: return _("Optical drive");
    case DeviceNature::drive: break;
  }
  if (!disk.built_on.empty()) return _("Composite device");
  return {};
}

std::string nodes_text(const std::vector<std::string>& nodes) { return joined(nodes, ", "); }

}  // namespace

std::string drive_heading_markup(const HeadingFacts& drive) {
  const DiskFacts& disk = drive.disk;
  std::string markup;
  const std::string name = disk.model.empty() ? nature_name(disk) : disk.model;
  if (!name.empty()) markup += "<b>" + escaped(name) + "</b>  ";
  markup += escaped(disk.node);
  if (disk.size_bytes) markup += "  ·  " + size_text(disk.size_bytes);
  if (can_hold_table(disk)) markup += "  ·  " + escaped(table_type_text(drive.table, drive.table_name));
  return markup;
}

std::string drive_heading_tooltip(const HeadingFacts& drive) {
  const DiskFacts& disk = drive.disk;
  std::string text;
  switch (disk.nature) {
    case DeviceNature::loop:
      text = disk.backing_file.empty() ? _("Loop device without a file")
                                       : fill(_("Loop device for {1}"), {valid(disk.backing_file)});
      break;
    case DeviceNature::zram:
      text = _("Compressed memory (zram), no hardware of its own");
      break;
    case DeviceNature::ram:
      text = _("RAM disk in memory, no hardware of its own");
      break;
    case DeviceNature::drive:
    case DeviceNature::optical:
      if (!disk.built_on.empty())
        text = fill(_("Built on {1}, no hardware of its own"), {nodes_text(disk.built_on)});
      else
        text = _("Serial number: ") +
               (disk.serial.empty() ? _("unknown") : valid(disk.serial));
      break;
  }
  if (drive.table == TableType::gpt || drive.table == TableType::mbr)
    text += "\n" + _("Free in the partition table: ") + size_text(drive.free_bytes);
  if (disk.on_system_disk)
    text += "\n" + _("The running system lives on this drive.");
  return text;
}

std::string drive_actions_text(const std::string& drive) {
  return fill(_("Drive actions for {1}"), {drive});
}

std::string device_size_text(std::uint64_t size_bytes, const std::optional<SpaceUse>& use) {
  if (!use) return size_text(size_bytes);
  return fill(_("{1} of {2} used"), {size_text(use->used), size_text(use->total)});
}

double used_fraction(const SpaceUse& use) {
  if (use.total == 0) return 0;
  const double fraction = static_cast<double>(use.used) / static_cast<double>(use.total);
  return fraction > 1 ? 1 : fraction;
}

std::string free_space_text(std::uint64_t bytes) {
  return _("Free space ") + size_text(bytes);
}

}  // namespace kelvari
