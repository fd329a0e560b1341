// A partition that /etc/fstab names in every form mount reads, for the tests of the removal on
// unmount and of the drive list's "in fstab" state: a GPT partition of a loop device made by
// the test, with an ext4 label, a partition name and a link to its node, mounted at a
// directory with a space, and the fstab lines that name it between lines that only look as if
// they did.
#pragma once

#include <string>
#include <vector>

#include "support/loop_device.hpp"

namespace kelvari::test {

struct FstabForm {
  std::string name;  // e.g. "UUID=", for the test's messages
  std::string line;  // with its line feed
};

class NamedPartition {
 public:
  NamedPartition();

  const std::string& node() const { return node_; }
  const std::string& dir() const { return dir_; }  // the mount point, holding a space
  const LoopDevice& disk() const { return disk_; }

  // Lines whose first field names the partition, each with another mount point.
  std::vector<FstabForm> source_forms() const;
  // Lines of other sources whose second field is the mount point, spelled in other ways.
  std::vector<FstabForm> mount_point_forms() const;
  // Comments, blank lines and lines of other devices and directories that look like the
  // partition's or its mount point's.
  std::vector<FstabForm> look_alikes() const;

  // Every form and look-alike interleaved, ending in a line without a line feed; and what is
  // left once the partition's and the mount point's lines are gone.
  std::string fstab() const;
  std::string fstab_without_its_lines() const;
  int lines_of_it() const { return static_cast<int>(source_forms().size() + mount_point_forms().size()); }

 private:
  LoopDevice disk_{64};
  std::string node_, dir_, links_, uuid_, partuuid_;
};

}  // namespace kelvari::test
