// The identity of a device node, read afresh each time from sysfs and from the device itself.
#include "inventory/identity.hpp"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>

#include "core/texts.hpp"

namespace kelvari {

namespace {

namespace fs = std::filesystem;

// A sysfs attribute without the line feed (and padding: SCSI pads model names with blanks) the
// kernel puts after it; empty when the device has no such attribute.
std::string attribute(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

std::string first_attribute(const fs::path& dir, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    std::string value = attribute(dir / name);
    if (!value.empty()) return value;
  }
  return "";
}

std::string drive_model(const fs::path& disk) {
  // A loop device has no hardware behind it; the file it is attached to is what another
  // "drive" at the same node would differ by.
  if (std::string backing = attribute(disk / "loop/backing_file"); !backing.empty()) return backing;
  const std::string vendor = attribute(disk / "device/vendor");
  // MMC and SD cards call their model "name"; device-mapper devices have only their own name.
  const std::string model = first_attribute(disk, {"device/model", "device/name", "dm/name"});
  if (vendor.empty()) return model;
  return model.empty() ? vendor : vendor + " " + model;
}

std::string drive_serial(const fs::path& disk) {
  // NVMe, MMC and virtio disks give their serial number or world-wide name directly; SCSI disks
  // give the unit serial page of their inquiry data.
  std::string serial = first_attribute(
      disk, {"device/serial", "serial", "wwid", "device/wwid", "device/vpd_pg80", "dm/uuid"});
  if (!serial.empty()) return serial;
  // A USB drive's serial number belongs to the USB device, a few levels above the SCSI disk
  // that the kernel makes of it.
  std::error_code error;
  fs::path dir = fs::canonical(disk / "device", error);
  if (error) return "";
  for (; dir.has_relative_path() && dir.filename() != "devices"; dir = dir.parent_path()) {
    serial = attribute(dir / "serial");
    if (!serial.empty()) return serial;
  }
  return "";
}

}  // namespace

DeviceIdentity read_device_identity(const std::string& node, const std::string& sys) {
  DeviceIdentity identity;
  struct stat status {};
  if (stat(node.c_str(), &status) != 0 || !S_ISBLK(status.st_mode)) return identity;
  std::error_code error;
  const fs::path entry = fs::canonical(fs::path(sys) / "dev/block" /
                                           (std::to_string(major(status.st_rdev)) + ":" +
                                            std::to_string(minor(status.st_rdev))),
                                       error);
  if (error) return identity;
  identity.present = true;
  // sysfs counts 512-byte sectors whatever the device's own sector size.
  const std::string sectors = attribute(entry / "size");
  std::uint64_t count = 0;
  std::from_chars(sectors.data(), sectors.data() + sectors.size(), count);
  identity.size_bytes = count * 512;
  const fs::path disk = fs::exists(entry / "partition", error) ? entry.parent_path() : entry;
  identity.model = drive_model(disk);
  identity.serial = drive_serial(disk);
  identity.tags = probe_fresh(node);
  return identity;
}

bool same_device(const DeviceIdentity& seen, const DeviceIdentity& now) {
  return seen.present && now.present && seen == now;
}

bool holds_as_listed(const std::optional<DeviceTags>& now, const DeviceTags& listed) {
  return now && now->type == listed.type && now->uuid == listed.uuid && now->label == listed.label;
}

std::string drive_changed_text(const std::string& device) {
  return tr(device + " ist nicht mehr das Laufwerk, das angezeigt wurde: Es wurde entfernt oder gegen ein anderes "
                     "getauscht.",
            device + " is no longer the drive that was shown: it was removed or replaced by another one.");
}

}  // namespace kelvari
