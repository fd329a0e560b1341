// Disks the kernel does not have, shown to this test process only: inside the test's own mount
// namespace /sys/class/block is covered by a directory of the test's own that links the loop
// devices the kernel listed when the fixture was made (the only devices a test makes; the
// machine's own disks are left out, so that a stick plugged into the test machine changes
// nothing) and the fake disks of a SysfsTree. The fake disks have no node
// under /dev: nothing can open, let alone write, them; they only fill the image writer's list.
// Make it before the window reads the list, and after the loop devices the test needs, or let
// it follow those attached later.
#pragma once

#include <sys/mount.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "inventory/block_sysfs.hpp"
#include "support/environment.hpp"
#include "support/sysfs_tree.hpp"

namespace kelvari::test {

class FakeDisks {
 public:
  FakeDisks() : view_(make_scratch_dir("class-block")) {
    if (!running_as_root() || !in_private_mount_namespace())
      throw std::runtime_error("fake disks need root and a private mount namespace");
    for (const auto& entry : std::filesystem::directory_iterator(class_block)) {
      if (entry.path().filename().string().rfind("loop", 0) != 0) continue;
      // Other programs detach their loop devices at any time: one gone since the listing is left out.
      std::error_code gone;
      const auto dir = std::filesystem::canonical(entry.path(), gone);
      if (!gone) link_real(dir);
    }
    if (::mount(view_.c_str(), class_block, nullptr, MS_BIND, nullptr) != 0)
      throw std::runtime_error(std::string("cannot cover ") + class_block);
  }
  ~FakeDisks() { ::umount2(class_block, MNT_DETACH); }
  FakeDisks(const FakeDisks&) = delete;
  FakeDisks& operator=(const FakeDisks&) = delete;

  // A whole disk such as a USB stick: the node it would have (/dev/<name>).
  std::string add(const FakeDevice& device) {
    std::filesystem::create_directory_symlink(tree_.add(device), view_ + "/" + device.name);
    return "/dev/" + device.name;
  }
  // The disk is pulled out.
  void pull(const std::string& name) { std::filesystem::remove(view_ + "/" + name); }

  // A device of the test attached after the fixture was made, and its partitions, join the list.
  void follow(const std::string& node) {
    const std::string number = device_number(node);
    if (number.empty()) throw std::runtime_error(node + " is no block device");
    const auto dir = std::filesystem::canonical("/sys/dev/block/" + number);
    link_real(dir);
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      if (std::filesystem::exists(entry.path() / "partition")) link_real(entry.path());
  }

 private:
  static constexpr const char* class_block = "/sys/class/block";

  void link_real(const std::filesystem::path& dir) {
    const std::string link = view_ + "/" + dir.filename().string();
    if (!std::filesystem::is_symlink(link)) std::filesystem::create_directory_symlink(dir, link);
  }

  std::string view_;
  SysfsTree tree_;
};

// A USB stick as the image writer lists it.
inline FakeDevice usb_stick(const std::string& name, const std::string& number, std::uint64_t sectors,
                            const std::string& vendor, const std::string& model, int port) {
  return {.name = name, .number = number, .sectors = sectors, .place = usb_place_at(port), .vendor = vendor,
          .model = model, .removable = "1"};
}

}  // namespace kelvari::test
