// Small questions about one device path, answered afresh from the running system each time:
// what kind of drive it sits on, what the drive's SMART self-assessment says, and which disk a
// partition belongs to. None of them fails: each falls back to a text the drive list can show.
// The questions read no state of the interface, so they may be asked on a worker thread; only
// the texts (health_text) take the current language.
#pragma once

#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "inventory/block_sysfs.hpp"

namespace kelvari {

// Plain texts, not std::string objects: the scan's worker reads them, and a worker still running
// while the process ends must not find them already destroyed.
inline constexpr const char* by_path_dir = "/dev/disk/by-path";
inline constexpr const char* sysfs_dir = "/sys";

// The whole disk a device node sits on, as sysfs places the device of the node's number:
// /dev/sda1 gives /dev/sda and /dev/nvme0n1p2 gives /dev/nvme0n1. A whole disk, a mapper device
// and a path that is no block device are their own disk.
std::string whole_disk(const std::string& device);

// The nodes that the by-path entries with "usb" in their name resolve to, as readlink -f
// resolves them: the USB drives and their partitions. Read once for a whole list.
std::set<std::string> usb_nodes(const std::string& by_path = by_path_dir);
// smartctl's self-assessment of the disk, run directly (no shell, the disk one argument as it
// stands) with its error output discarded; the health lines are picked from its output.
std::vector<std::string> smart_query(const std::string& disk);

// The kind of drive a device sits on, tested in this order: a node among the USB nodes or a disk
// on a USB bus in sysfs, "nvme" or "mmcblk" in the path, then the disk's rotational flag in
// sysfs (decide_drive_kind).
DriveKind drive_kind_of(const std::string& device, const std::set<std::string>& usb, const std::string& sys = sysfs_dir);

// What the SMART self-assessment of a drive says.
enum class Health {
  unknown,        // the query could not be started (smartctl missing counts as no health line)
  not_available,  // no health line, or one that says neither
  healthy,        // PASSED or OK
  failed,         // FAILED
};

// The health of the drive the device sits on. Reads no interface state, so it may run on a
// worker thread.
// A stop ends the query (smartctl is ended) and gives unknown.
Health smart_health(const std::string& device, const std::stop_token& stop = {});
// "✓ Healthy", "✗ FAILED", "N/A" or "Unknown", in the current language, or in the one given.
std::string health_text(Health health);
std::string health_text(Health health, bool english);
// Shown until the SMART query has answered.
inline constexpr const char* health_pending = "…";

}  // namespace kelvari
