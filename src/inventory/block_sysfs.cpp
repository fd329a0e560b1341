#include "inventory/block_sysfs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <initializer_list>
#include <string_view>
#include <tuple>

namespace kelvari {

namespace fs = std::filesystem;

namespace {

// The first line of a sysfs attribute; empty when it cannot be read. A list of a hundred
// devices asks for about a thousand of them, so each is one open and one read.
std::string attribute(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  char buffer[4096];
  ssize_t got;
  do {
    got = ::read(fd, buffer, sizeof buffer);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  if (got <= 0) return "";
  const std::string_view text(buffer, static_cast<std::size_t>(got));
  return std::string(text.substr(0, text.find('\n')));
}

// The same without the padding that SCSI inquiry data brings (model names are blank-padded to
// 16 characters) and the NUL bytes of binary pages.
std::string trimmed_attribute(const fs::path& file) {
  std::string text = attribute(file);
  const auto end = text.find_last_not_of(std::string_view(" \t\r\0", 4));
  text.erase(end == std::string::npos ? 0 : end + 1);
  const auto begin = text.find_first_not_of(" \t");
  return begin == std::string::npos ? std::string() : text.substr(begin);
}

std::string first_attribute(const fs::path& dir, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    std::string value = trimmed_attribute(dir / name);
    if (!value.empty()) return value;
  }
  return "";
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code error;
  // The error_code forms keep a missing directory from throwing: the loop ends and the names found
  // so far are returned, none if it could not be opened.
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A decimal number at the start of text; `fallback` when there is none.
std::uint64_t leading_number(std::string_view text, std::uint64_t fallback) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing stops at the first non-digit, so "17 x" gives 17; a number too large for 64 bits also
  // gives the fallback.
  return error == std::errc() && end != text.data() ? value : fallback;
}

// "8:17" as numbers, for ordering; an unreadable number sorts last.
std::tuple<std::uint64_t, std::uint64_t> number_key(const std::string& number) {
  const auto colon = number.find(':');
  if (colon == std::string::npos) return {~0ull, ~0ull};
  return {leading_number(std::string_view(number).substr(0, colon), ~0ull),
          leading_number(std::string_view(number).substr(colon + 1), ~0ull)};
}


// The major numbers the kernel gives these devices for good (Documentation/admin-guide/devices.txt);
// zram's is handed out at boot, so its driver's name prefix tells it.
constexpr std::uint64_t ram_major = 1, loop_major = 7, scsi_cdrom_major = 11;
// The SCSI peripheral device type of a CD/DVD drive (SPC: 05h, "CD/DVD device").
constexpr std::string_view scsi_type_rom = "5";

DeviceNature nature_of(const fs::path& dir, const std::string& name, const std::string& number) {
  const std::uint64_t major = std::get<0>(number_key(number));
  if (major == loop_major || name.starts_with("loop")) return DeviceNature::loop;
  if (name.starts_with("zram")) return DeviceNature::zram;
  if (major == ram_major) return DeviceNature::ram;
  if (major == scsi_cdrom_major || name.starts_with("sr") || attribute(dir / "device/type") == scsi_type_rom)
    return DeviceNature::optical;
  return DeviceNature::drive;
}

std::string drive_model(const fs::path& disk) {
  std::string vendor = trimmed_attribute(disk / "device/vendor");
  // libata puts the bus's name where a SCSI disk has its maker.
  if (vendor == "ATA") vendor.clear();
  // MMC and SD cards call their model "name".
  const std::string model = first_attribute(disk, {"device/model", "device/name"});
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
    serial = trimmed_attribute(dir / "serial");
    if (!serial.empty()) return serial;
  }
  return "";
}

// The facts of the drive itself, read from the whole disk's directory.
void read_drive(const fs::path& disk, const std::string& disk_name, BlockEntry& entry) {
  entry.removable = attribute(disk / "removable") == "1";
  // The kernel keeps queue/rotational only under the whole disk; a number that cannot be read
  // counts as a spinning disk, as it always has here.
  entry.rotational = leading_number(attribute(disk / "queue/rotational"), 1) != 0;
  if (entry.nature != DeviceNature::drive) {
    // Nothing of hardware behind it: no model, no serial number, no bus.
    entry.kind = decide_drive_kind(false, false, false, entry.rotational);
    return;
  }
  const DeviceBus bus = device_bus(disk);
  entry.kind = decide_drive_kind(bus.usb, bus.nvme || disk_name.starts_with("nvme"),
                                 bus.mmc || disk_name.starts_with("mmcblk"), entry.rotational);
  entry.model = drive_model(disk);
  entry.serial = drive_serial(disk);
}

void copy_drive(const BlockEntry& disk, BlockEntry& entry) {
  entry.kind = disk.kind;
  entry.model = disk.model;
  entry.serial = disk.serial;
  entry.removable = disk.removable;
  entry.rotational = disk.rotational;
}

// The entry of the device whose directory (or the class/block link to it) is `dir`. The drive's
// facts of a partition are read from its disk only when read_drive_of_partition is set: a whole
// list copies them from the disk's entry instead.
BlockEntry read_entry(const fs::path& dir, const std::string& name, bool read_drive_of_partition) {
  BlockEntry entry;
  entry.name = name;
  entry.number = attribute(dir / "dev");
  entry.sectors = leading_number(attribute(dir / "size"), 0);
  entry.nature = nature_of(dir, name, entry.number);
  std::error_code error;
  fs::path disk_dir = dir;
  // A partition's directory lies inside its disk's directory.
  if (fs::exists(dir / "partition", error)) {
    const fs::path real = fs::canonical(dir, error);
    if (!error) {
      disk_dir = real.parent_path();
      entry.disk = disk_dir.filename().string();
      entry.partition_number = static_cast<int>(leading_number(attribute(dir / "partition"), 0));
      // loop3p1 is numbered like any partition (major 259); its disk tells what it is.
      if (entry.nature == DeviceNature::drive) entry.nature = nature_of(disk_dir, entry.disk, attribute(disk_dir / "dev"));
    }
  }
  if (entry.sectors == 0) return entry;
  entry.slaves = names_in(dir / "slaves");
  entry.holders = names_in(dir / "holders");
  entry.backing_file = attribute(dir / "loop/backing_file");
  entry.mapper_name = attribute(dir / "dm/name");
  entry.hidden = attribute(dir / "hidden") == "1";
  entry.sequence = attribute(dir / "diskseq");
  if (entry.disk.empty()) read_drive(dir, name, entry);
  else if (read_drive_of_partition) read_drive(disk_dir, entry.disk, entry);
  return entry;
}

}  // namespace

// sysfs spells a "/" of a kernel name (cciss/c0d0) as "!".
std::string sysfs_name(const std::string& node) {
  std::string name = node.starts_with("/dev/") ? node.substr(5) : node;
  std::replace(name.begin(), name.end(), '/', '!');
  return name;
}

std::string node_of(std::string sysfs_entry) {
  std::replace(sysfs_entry.begin(), sysfs_entry.end(), '!', '/');
  return "/dev/" + sysfs_entry;
}

std::string kind_tag(DriveKind kind) {
  switch (kind) {
    case DriveKind::usb: return "[USB]";
    case DriveKind::nvme: return "[NVMe]";
    case DriveKind::sd: return "[SD]";
    case DriveKind::ssd: return "[SSD]";
    case DriveKind::hdd: break;
  }
  return "[HDD]";
}

DriveKind decide_drive_kind(bool on_usb, bool nvme, bool mmc, bool rotational) {
  // A USB-attached NVMe drive or card reader is USB first: the bus decides before the name.
  if (on_usb) return DriveKind::usb;
  if (nvme) return DriveKind::nvme;
  if (mmc) return DriveKind::sd;
  return rotational ? DriveKind::hdd : DriveKind::ssd;
}

DeviceBus device_bus(const std::string& device_dir) {
  DeviceBus bus;
  std::error_code error;
  const fs::path real = fs::canonical(device_dir, error);
  if (error) return bus;
  for (const auto& part : real) {
    const std::string name = part.string();
    bus.usb = bus.usb || (name.size() > 3 && name.starts_with("usb") &&
                          std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; }));
    bus.nvme = bus.nvme || name == "nvme" || name == "nvme-subsystem";
    bus.mmc = bus.mmc || name == "mmc_host";
  }
  return bus;
}

std::string BlockEntry::node() const { return node_of(name); }

std::string BlockEntry::listed_node() const { return mapper_name.empty() ? node() : "/dev/mapper/" + mapper_name; }

std::vector<BlockEntry> read_block_sysfs(const std::string& sys) {
  std::vector<BlockEntry> entries;
  const fs::path class_dir = fs::path(sys) / "class/block";
  for (const auto& name : names_in(class_dir)) entries.push_back(read_entry(class_dir / name, name, false));
  for (auto& entry : entries) {
    if (entry.disk.empty() || entry.sectors == 0) continue;
    const auto disk = std::find_if(entries.begin(), entries.end(), [&](const BlockEntry& e) { return e.name == entry.disk; });
    if (disk != entries.end()) copy_drive(*disk, entry);
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const BlockEntry& a, const BlockEntry& b) { return number_key(a.number) < number_key(b.number); });
  return entries;
}

std::optional<BlockEntry> read_block_entry(const std::string& name, const std::string& sys) {
  const fs::path dir = fs::path(sys) / "class/block" / name;
  std::error_code error;
  if (name.empty() || name.find('/') != std::string::npos || !fs::is_directory(dir, error)) return std::nullopt;
  return read_entry(dir, name, true);
}

std::optional<BlockEntry> entry_of_node(const std::string& node, const std::string& sys) {
  const std::string number = device_number(node);
  if (number.empty()) return std::nullopt;
  std::error_code error;
  const fs::path dir = fs::canonical(fs::path(sys) / "dev/block" / number, error);
  if (error) return std::nullopt;
  return read_entry(dir, dir.filename().string(), true);
}

const BlockEntry* find_entry(const std::vector<BlockEntry>& entries, const std::string& device) {
  const std::string mapper = "/dev/mapper/";
  const bool mapped = device.rfind(mapper, 0) == 0;
  const std::string name = mapped ? device.substr(mapper.size()) : device.rfind("/dev/", 0) == 0 ? sysfs_name(device) : "";
  if (name.empty()) return nullptr;
  for (const auto& entry : entries)
    if (mapped ? entry.mapper_name == name : entry.name == name) return &entry;
  return nullptr;
}

std::string device_number(const std::string& device) {
  struct stat info {};
  if (::stat(device.c_str(), &info) != 0 || !S_ISBLK(info.st_mode)) return "";
  // st_rdev is the device the node stands for; st_dev would be the filesystem holding the node.
  return std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev));
}

std::vector<PartitionNode> partitions_of(const std::string& disk_node, const std::string& sys) {
  const std::string name = sysfs_name(disk_node);
  std::vector<PartitionNode> partitions;
  std::error_code error;
  for (fs::directory_iterator it(fs::path(sys) / "block" / name, error), end; !error && it != end; it.increment(error)) {
    const std::string entry_name = it->path().filename().string();
    std::error_code not_there;
    if (entry_name.size() > name.size() && entry_name.starts_with(name) &&
        fs::is_regular_file(it->path() / "partition", not_there))
      partitions.push_back({static_cast<int>(leading_number(attribute(it->path() / "partition"), 0)), node_of(entry_name)});
  }
  std::sort(partitions.begin(), partitions.end(),
            [](const PartitionNode& a, const PartitionNode& b) { return a.node < b.node; });
  return partitions;
}

std::string partition_node(const std::string& disk_node, int number, const std::string& sys) {
  for (const auto& partition : partitions_of(disk_node, sys))
    if (partition.number == number) return partition.node;
  return "";
}

}  // namespace kelvari
