// What makes a device node name one particular drive. A format or an image write acts on a node
// such as /dev/sdb; when the stick the user chose is pulled and another one plugged in, the same
// node names the other drive. The identity read when the user chose the device is compared with
// one read right before the work starts, and the work is refused when they differ.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "inventory/fresh_probe.hpp"
#include "inventory/probes.hpp"

namespace kelvari {

struct DeviceIdentity {
  // The node is a block device that the kernel lists in sysfs.
  bool present = false;
  std::uint64_t size_bytes = 0;
  // What the device holds, read from the device itself; nullopt when it cannot be read.
  std::optional<DeviceTags> tags;
  // Of the drive the node belongs to (the disk itself, or the disk a partition sits on): vendor
  // and model as the kernel reports them; for a loop device, which has neither, the file it is
  // attached to.
  std::string model;
  // The drive's serial number or world-wide name, where the kernel knows one.
  std::string serial;

  friend bool operator==(const DeviceIdentity&, const DeviceIdentity&) = default;
};

// Reads the node's identity from sysfs (found through the node's device number, so a symbolic
// link such as /dev/disk/by-id/... works too) and from a fresh probe of the device.
DeviceIdentity read_device_identity(const std::string& node, const std::string& sys = sysfs_dir);

// True when `now` is the drive the user saw as `seen`; a device that was absent then or is
// absent now is never the same.
bool same_device(const DeviceIdentity& seen, const DeviceIdentity& now);

// True when the device holds what a list showed of it: the same filesystem type (empty for
// none), UUID and label. A device that cannot be read holds nothing that was shown.
bool holds_as_listed(const std::optional<DeviceTags>& now, const DeviceTags& listed);

// The first sentence of the warning when a device is no longer the drive the user chose, in
// the current language; the caller says what was not done.
std::string drive_changed_text(const std::string& device);

}  // namespace kelvari
