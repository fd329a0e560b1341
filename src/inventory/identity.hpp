// What makes a device node name one particular drive. A format or an image write acts on a node
// such as /dev/sdb; when the stick the user chose is pulled and another one plugged in, the same
// node names the other drive. The identity read when the user chose the device is compared with
// one read right before the work starts, and the work is refused when they differ.
#pragma once

#include <cstdint>
#include <string>

#include "inventory/probes.hpp"

namespace kelvari {

// The signature libblkid finds on the device itself, read with a low-level probe that opens the
// node afresh (never libblkid's cache, which trusts an entry for a while without looking).
struct Signature {
  std::string type;     // TYPE of a filesystem, or empty
  std::string uuid;     // UUID, or empty
  std::string label;    // LABEL, or empty
  std::string pt_type;  // PTTYPE of a partition table ("gpt", "dos"), or empty
  std::string pt_uuid;  // PTUUID of that table, or empty

  friend bool operator==(const Signature&, const Signature&) = default;
};

// Empty fields when the node cannot be opened or holds no signature; empty type and UUID when
// libblkid finds two contradicting signatures.
Signature probe_signature(const std::string& node);

struct DeviceIdentity {
  // The node is a block device that the kernel lists in sysfs.
  bool present = false;
  std::uint64_t size_bytes = 0;
  Signature signature;
  // Of the drive the node belongs to (the disk itself, or the disk a partition sits on): vendor
  // and model as the kernel reports them; for a loop device, which has neither, the file it is
  // attached to.
  std::string model;
  // The drive's serial number or world-wide name, where the kernel knows one.
  std::string serial;

  friend bool operator==(const DeviceIdentity&, const DeviceIdentity&) = default;
};

// Reads the node's identity from sysfs (found through the node's device number, so a symbolic
// link such as /dev/disk/by-id/... works too) and from a fresh probe.
DeviceIdentity read_device_identity(const std::string& node, const std::string& sys = sysfs_dir);

// True when `now` is the drive the user saw as `seen`; a device that was absent then or is
// absent now is never the same.
bool same_device(const DeviceIdentity& seen, const DeviceIdentity& now);

}  // namespace kelvari
