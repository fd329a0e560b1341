// A sysfs tree of the test's own, laid out as the kernel lays out its block devices: each device
// a directory under devices/ (below the directories of the bus it hangs on), linked from
// class/block/<name> and, for a whole disk, block/<name>; a partition a directory inside its
// disk's. Only the attributes a test gives are written.
//   SysfsTree sys;
//   sys.add({.name = "sdb", .number = "8:16", .sectors = 31250000, .place = usb_place, .model = "Ultra"});
//   sys.add_partition("sdb", {.name = "sdb1", .number = "8:17", .sectors = 2048}, 1);
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/environment.hpp"

namespace kelvari::test {

// Where a disk hangs: the directories under devices/ above its block/ directory.
// A SCSI disk of a USB drive at port n of the second root hub.
inline std::string usb_place_at(int port) {
  const std::string n = std::to_string(port), host = std::to_string(5 + port);
  return "pci0000:00/0000:00:14.0/usb2/2-" + n + "/2-" + n + ":1.0/host" + host + "/target" + host + ":0:0/" + host +
         ":0:0:0";
}
inline const std::string usb_place = usb_place_at(1);
inline const std::string sata_place = "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0";
inline const std::string nvme_place = "pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0";
inline const std::string mmc_place = "pci0000:00/0000:00:14.5/mmc_host/mmc0/mmc0:aaaa";
inline const std::string virtual_place = "virtual";

struct FakeDevice {
  std::string name{};
  std::string number{};
  std::uint64_t sectors = 0;
  std::string place = virtual_place;
  std::string vendor{};         // device/vendor
  std::string model{};          // device/model
  std::string card_name{};      // device/name, as MMC cards give their model
  std::string serial{};         // device/serial
  std::string scsi_type{};      // device/type
  std::string rotational{};     // queue/rotational
  std::string removable{};      // removable
  std::string backing_file{};   // loop/backing_file
  bool hidden = false;
};

class SysfsTree {
 public:
  SysfsTree() : root_(make_scratch_dir("sys")) {}
  const std::string& root() const { return root_; }

  // A whole disk; returns its directory.
  std::string add(const FakeDevice& device) {
    const std::string dir = root_ + "/devices/" + device.place + "/block/" + device.name;
    write_device(dir, device);
    link(dir, "class/block/" + device.name);
    link(dir, "block/" + device.name);
    return dir;
  }

  // A partition of a disk added before, numbered `number` in its table.
  std::string add_partition(const std::string& disk, const FakeDevice& device, int number) {
    const std::string dir = std::filesystem::canonical(root_ + "/class/block/" + disk).string() + "/" + device.name;
    write_device(dir, device);
    write_file(dir + "/partition", std::to_string(number) + "\n");
    link(dir, "class/block/" + device.name);
    return dir;
  }

  // The device is gone from the kernel's list.
  void remove(const std::string& name) {
    std::filesystem::remove(root_ + "/class/block/" + name);
    std::filesystem::remove(root_ + "/block/" + name);
  }

 private:
  static void attribute(const std::string& file, const std::string& value) {
    if (value.empty()) return;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    write_file(file, value + "\n");
  }

  static void write_device(const std::string& dir, const FakeDevice& device) {
    std::filesystem::create_directories(dir);
    attribute(dir + "/dev", device.number);
    attribute(dir + "/size", std::to_string(device.sectors));
    attribute(dir + "/device/vendor", device.vendor);
    attribute(dir + "/device/model", device.model);
    attribute(dir + "/device/name", device.card_name);
    attribute(dir + "/device/serial", device.serial);
    attribute(dir + "/device/type", device.scsi_type);
    attribute(dir + "/queue/rotational", device.rotational);
    attribute(dir + "/removable", device.removable);
    attribute(dir + "/loop/backing_file", device.backing_file);
    if (device.hidden) attribute(dir + "/hidden", "1");
  }

  void link(const std::string& target, const std::string& name) const {
    std::filesystem::create_directories(std::filesystem::path(root_ + "/" + name).parent_path());
    std::filesystem::create_directory_symlink(target, root_ + "/" + name);
  }

  std::string root_;
};

}  // namespace kelvari::test
