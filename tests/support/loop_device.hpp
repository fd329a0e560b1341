// Loop devices made by a test: an image file in the scratch directory attached with losetup -P,
// optionally formatted, and detached again (after unmounting whatever of it is mounted) when the
// fixture goes away, even when the test fails. Destructive helpers accept only such devices.
#pragma once

#include <cstdint>
#include <string>

namespace kelvari::test {

// Less usual loop devices, for the cases a drive can bring.
struct LoopOptions {
  // Where the image file lives: a directory inside the scratch directory (for example a small
  // tmpfs of the test's own, so that writes beyond its room fail as a dying drive's do).
  std::string backing_dir;
  // The logical block size, as a 4Kn drive has it (0: the default of 512 bytes).
  int sector_size = 0;
  // A device whose name is that device's name followed by one or two digits (loop3 gives one of
  // loop30 to loop39, or loop300 to loop399), as /dev/sda and /dev/sdaa, /dev/nvme0n1 and
  // /dev/nvme0n10 are. loop0 has no such name.
  std::string name_extends;
};

class LoopDevice {
 public:
  // An image of size_mib MiB attached as a loop device; with fs_type set ("ext4", "vfat",
  // "exfat", "ntfs", "btrfs", "swap") it gets that filesystem and label.
  explicit LoopDevice(std::uint64_t size_mib = 32, const std::string& fs_type = "",
                      const std::string& label = "");
  LoopDevice(std::uint64_t size_mib, const LoopOptions& options);
  // A read-only loop device of image, a file in the scratch directory that the fixture then owns
  // (it goes with the fixture): a device whose image can be swapped (swap_image).
  struct ReadOnly {};
  LoopDevice(const std::string& image, ReadOnly);
  ~LoopDevice();
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  const std::string& path() const { return path_; }  // /dev/loopN
  const std::string& image() const { return image_; }
  // The node of partition n, /dev/loopNpn.
  std::string partition(int n) const;

  // Formats the device or one of its partitions (refuses any other node).
  void make_filesystem(const std::string& fs_type, const std::string& label = "",
                       const std::string& node = "") const;
  // Mounts the device (or a partition of it) at dir, creating dir.
  void mount_at(const std::string& dir, const std::string& node = "") const;
  // Writes one GPT partition spanning the device and waits for the partition node.
  void partition_gpt() const;
  // Writes the table an sfdisk script describes ("label: gpt\nsize=16MiB\n..."), has the kernel
  // show its partitions and waits for the nodes of partitions 1 to `partitions`.
  void write_table(const std::string& sfdisk_script, int partitions) const;
  // Gives GPT partition n the name (its PARTLABEL).
  void name_partition(int n, const std::string& name) const;
  // The first `bytes` bytes of the device.
  std::string read_start(std::size_t bytes) const;
  // A copy of the device's image as it is now, a new file in the scratch directory.
  std::string copy_image() const;
  // Puts `image`, a file in the scratch directory of the device's size, behind the device in place
  // of its own, as when one stick is pulled and another one plugged in at the same node. The
  // device stays attached throughout (the kernel's LOOP_CHANGE_FD, which it allows only for a
  // read-only device), so no process running alongside can take its number meanwhile.
  void swap_image(const std::string& image);

 private:
  std::string image_;
  std::string path_;
  bool attached_ = true;
};

// Aborts the test (throws) unless node is a loop device, or a partition of one, that a live
// LoopDevice of this process attached. Every test helper that writes, formats or mounts a
// device calls this first.
void require_own_device(const std::string& node);

// The UUID libblkid reads from the device itself (not from a cache), or empty.
std::string uuid_of(const std::string& device);
// Any value that blkid -p reads from the device itself (TYPE, LABEL, PART_ENTRY_UUID, ...), or
// empty.
std::string probe_value(const std::string& device, const std::string& tag);

// Runs a shell command built with the program's command builder and returns its status; the
// command's output goes to the test's output.
int sh(const std::string& command_text);
// The output of a command, whole.
std::string output_of(const std::string& command_text);

}  // namespace kelvari::test
