/*
 * Makes a partition with known names on a loop device and derives from it the fstab text a removal
 * has to take apart. The constructor creates the partition, mounts it and reads its identifiers
 * back; the line builders then only combine those strings, so repeated calls give the same lines.
 * fstab() mixes their output, and fstab_without_its_lines() joins the look-alikes alone, in the
 * same order, as the text to expect afterwards.
 */
#include "support/fstab_forms.hpp"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "core/fstab.hpp"
#include "support/environment.hpp"

namespace kelvari::test {

namespace {

// Four fields and the line feed: with a source and a mount point in front it makes a whole entry.
const std::string rest = "  ext4  defaults  0  2\n";
const std::string last_line = "tmpfs  /tmp  tmpfs  defaults  0  0";  // no final line feed

// The same text with its last character changed.
std::string one_off(std::string text) {
  // Keeps the length and leaves a hexadecimal digit at the end: "3f" becomes "30", "30" becomes
  // "31". The text must not be empty, as back() would be undefined.
  text.back() = text.back() == '0' ? '1' : '0';
  return text;
}

}  // namespace

NamedPartition::NamedPartition() {
  disk_.partition_gpt();
  disk_.name_partition(1, "Fotos März");
  node_ = disk_.partition(1);
  disk_.make_filesystem("ext4", "my data", node_);
  dir_ = make_scratch_dir("mnt") + "/r s";
  disk_.mount_at(dir_, node_);
  links_ = make_scratch_dir("links");
  std::filesystem::create_symlink(node_, links_ + "/by-id link");
  std::filesystem::create_symlink("/dev/null", links_ + "/other");
  uuid_ = uuid_of(node_);
  partuuid_ = probe_value(node_, "PART_ENTRY_UUID");
  // An empty value would give lines that name nothing, and one_off could not work on it.
  if (uuid_.empty() || partuuid_.empty()) throw std::runtime_error("no UUID or PARTUUID on " + node_);
}

// Each line has a mount point of its own that is not dir_, so only the first field can match. In
// the second line "\text4" is a tab followed by ext4.
std::vector<FstabForm> NamedPartition::source_forms() const {
  return {
      {"node", node_ + "  /mnt/e1" + rest},
      {"UUID=", "UUID=" + uuid_ + "\t/mnt/e2\text4\tdefaults\t0\t2\n"},
      {"UUID= quoted", "UUID=\"" + uuid_ + "\"  /mnt/e3" + rest},
      {"LABEL=", "LABEL=my\\040data  /mnt/e4" + rest},
      {"PARTUUID=", "PARTUUID=" + partuuid_ + "  /mnt/e5" + rest},
      {"PARTLABEL=", "PARTLABEL=Fotos\\040März  /mnt/e6" + rest},
      {"a link to the node", escape_fstab_field(links_ + "/by-id link") + "  /mnt/e7" + rest},
      {"/dev/disk/by-uuid", "/dev/disk/by-uuid/" + uuid_ + "  /mnt/e8" + rest},
  };
}

std::vector<FstabForm> NamedPartition::mount_point_forms() const {
  const std::string at = escape_fstab_field(dir_);
  // Splits off the last component to double the slash before it: "/a/b" becomes "/a//b".
  const auto slash = at.rfind('/');
  return {
      {"the mount point", "UUID=0000-0001  " + at + rest},
      {"a trailing slash", "UUID=0000-0002  " + at + "/" + rest},
      {"a doubled slash", "UUID=0000-0003  " + at.substr(0, slash) + "//" + at.substr(slash + 1) + rest},
      {"leading blanks, two trailing slashes", "   LABEL=other  " + at + "//" + rest},
  };
}

// Near misses for a comparison by prefix or substring: a node with one more digit, a directory
// with a "2" appended, a label that continues.
std::vector<FstabForm> NamedPartition::look_alikes() const {
  const std::string at = escape_fstab_field(dir_);
  return {
      {"a comment", "# /etc/fstab of the test\n"},
      {"a blank line", "\n"},
      {"the root", "UUID=aaaa-1111  /  ext4  defaults  0  1\n"},
      {"a comment naming the UUID", "# UUID=" + uuid_ + "  " + at + rest},
      {"a commented-out node", "#" + node_ + "  /mnt/old" + rest},
      {"a longer node", node_ + "0  /mnt/k1" + rest},
      {"the whole disk", disk_.path() + "  /mnt/k2" + rest},
      {"a UUID one character off", "UUID=" + one_off(uuid_) + "  /mnt/k3" + rest},
      {"a longer label", "LABEL=my\\040data2  /mnt/k4" + rest},
      {"the UUID as a label", "LABEL=" + uuid_ + "  /mnt/k5" + rest},
      {"a PARTUUID one character off", "PARTUUID=" + one_off(partuuid_) + "  /mnt/k6" + rest},
      {"a shorter partition name", "PARTLABEL=Fotos  /mnt/k7" + rest},
      {"a link elsewhere", escape_fstab_field(links_ + "/other") + "  /mnt/k8" + rest},
      {"a neighbour directory", "UUID=0000-0004  " + at + "2" + rest},
      {"a sub-directory", "UUID=0000-0005  " + at + "/sub" + rest},
      {"the parent directory", "UUID=0000-0006  " + at.substr(0, at.rfind('/')) + rest},
      {"a line of blanks", "\t\n"},
  };
}

std::string NamedPartition::fstab() const {
  std::vector<FstabForm> of_it = source_forms();
  for (auto& form : mount_point_forms()) of_it.push_back(form);
  const auto kept = look_alikes();
  // Interleaved, so that a removal of a neighbour or a shift of lines shows.
  std::string content;
  // With 17 look-alikes and 12 lines to remove, rounds 0 to 11 add one of each and rounds 12 to 16
  // a look-alike alone.
  for (std::size_t i = 0; i < std::max(of_it.size(), kept.size()); ++i) {
    if (i < kept.size()) content += kept[i].line;
    if (i < of_it.size()) content += of_it[i].line;
  }
  return content + last_line;
}

std::string NamedPartition::fstab_without_its_lines() const {
  std::string content;
  for (const auto& form : look_alikes()) content += form.line;
  // The expected text ends its last line with a line feed, which fstab() leaves out.
  return content + last_line + "\n";
}

}  // namespace kelvari::test
