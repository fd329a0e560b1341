#include "inventory/records.hpp"

#include <glibmm/markup.h>
#include <glibmm/ustring.h>

#include "core/lines.hpp"
#include "core/mounts.hpp"
#include "core/texts.hpp"
#include "inventory/block_devices.hpp"
#include "core/fstab.hpp"

namespace kelvari {

namespace {

struct TagStyle {
  const char* open;
  const char* close;
};

TagStyle tag_style(const std::string& tag) {
  if (tag == "[USB]") return {"<span foreground='#3498db'><b>", "</b></span> "};
  if (tag == "[SSD]" || tag == "[NVMe]") return {"<span foreground='#1abc9c'><b>", "</b></span> "};
  if (tag == "[HDD]") return {"<span foreground='#e74c3c'><b>", "</b></span> "};
  return {"<b>", "</b> "};
}

// Labels come from the filesystem as raw bytes (a FAT label in a DOS code page is not UTF-8);
// markup that is not valid UTF-8 is refused whole and would leave the line empty.
std::string valid(const std::string& text) { return Glib::ustring(text).make_valid(); }

std::string escaped(const std::string& text) { return Glib::Markup::escape_text(valid(text)); }

}  // namespace

StateFiles StateFiles::read_now() {
  StateFiles files;
  for_each_line(fstab_path, [&](const std::string& line) {
    files.fstab += line + "\n";
    return true;
  });
  return files;
}

std::optional<Partition> partition_record(const BlockDevice& device) {
  return partition_record(device, tr("Unformatiert", "Unformatted"), StateFiles::read_now());
}

std::optional<Partition> partition_record(const BlockDevice& device, const std::string& unformatted,
                                          const StateFiles& files) {
  Partition record;
  record.fs_type = device.type ? *device.type : unformatted;
  if (record.fs_type == "swap") return std::nullopt;
  record.device = device.name;
  record.uuid = device.uuid;
  record.label = device.label;
  record.in_fstab = lists_device(files.fstab, {device.name, device.uuid, device.label, device.partuuid, device.partlabel});
  record.mounted = files.mounts.is_mounted(record.device);
  return record;
}

RowState row_state(bool in_fstab, bool mounted, bool has_type) {
  if (mounted) return RowState::mounted;
  if (in_fstab) return RowState::fstab_only;
  if (!has_type) return RowState::no_filesystem;
  return RowState::free;
}

std::string drive_line_markup(const std::string& tag, const std::string& device, const std::string& label,
                              const std::string& fs_type) {
  const TagStyle style = tag_style(tag);
  std::string markup = style.open + tag + style.close + escaped(device);
  if (!label.empty()) markup += " (" + escaped(label) + ")";
  return markup + " [" + escaped(fs_type) + "]";
}

std::string drive_tooltip(const std::string& fs_type, const std::string& uuid, const std::string& health) {
  return tr("Typ: ", "Type: ") + valid(fs_type) + "\n" + "UUID: " + (uuid.empty() ? tr("Keine", "None") : valid(uuid)) +
         "\n" + "Status: " + health;
}

std::string default_target(const std::string& uuid) {
  return uuid.empty() ? "/mnt/unknown" : "/mnt/" + uuid.substr(0, 8);
}

RowFacts row_facts(const Partition& record, bool has_type, const std::string& kind, bool on_system_disk,
                   bool holds_system, const MountTable& mounts) {
  RowFacts facts;
  facts.device = record.device;
  facts.uuid = record.uuid;
  facts.fs_type = record.fs_type;
  facts.label = record.label;
  facts.in_fstab = record.in_fstab;
  facts.mounted = record.mounted;
  facts.has_type = has_type;
  facts.kind = kind;
  facts.on_system_disk = on_system_disk;
  facts.holds_system = holds_system;
  facts.mount_point = mounts.mount_point(record.device);
  if (record.mounted) facts.shown_mount_point = facts.mount_point;
  return facts;
}

}  // namespace kelvari
