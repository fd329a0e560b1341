// Read-back helpers for the format tests; each refuses a device the test did not make.
#include "support/format_checks.hpp"

#include <blkid.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/shell_command.hpp"
#include "support/loop_device.hpp"

namespace kelvari::test {

FilesystemTags probe_filesystem(const std::string& node) {
  require_own_device(node);
  FilesystemTags tags;
  blkid_probe probe = blkid_new_probe_from_filename(node.c_str());
  if (!probe) throw std::runtime_error("cannot probe " + node);
  blkid_probe_enable_superblocks(probe, 1);
  // Limits the superblock probe to the two values that are read back below.
  blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_LABEL);
  tags.status = blkid_do_safeprobe(probe);
  const char* value = nullptr;
  // The value belongs to the probe, so it is copied into the string before the probe is freed.
  // With any status but 0 both strings stay empty, and the status alone tells the cases apart.
  if (tags.status == 0 && blkid_probe_lookup_value(probe, "TYPE", &value, nullptr) == 0) tags.type = value;
  if (tags.status == 0 && blkid_probe_lookup_value(probe, "LABEL", &value, nullptr) == 0) tags.label = value;
  blkid_free_probe(probe);
  return tags;
}

int check_filesystem(const std::string& type, const std::string& node) {
  require_own_device(node);
  const Filesystem* filesystem = find_filesystem(type);
  // An unknown type throws, since any number returned here would be taken for the checker's exit
  // status.
  if (!filesystem) throw std::runtime_error("no checker for " + type);
  Command command(std::string(filesystem->check.front()));
  // The first element is the program and the rest are its options; the node goes last, so
  // {"fsck.x", "-n"} runs as fsck.x -n followed by the node.
  for (std::size_t i = 1; i < filesystem->check.size(); ++i) command.arg(std::string(filesystem->check[i]));
  return sh(command.arg(node).str());
}

void stand_in_slow_shred(StandIns& tools, const std::string& gate) {
  // 400 rounds of 0.05 s make the 20 s limit, after which the script goes on even if the gate
  // never appears.
  const std::string wait =
      gate.empty() ? "" : "i=0; while [ ! -e " + shell_word(gate) + " ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n";
  // ${@: -1} is bash for the last argument, here the device; without the space it would mean a
  // default value instead. The first line is printed before the wait, so a test can see that the
  // tool has started while the gate still holds back the percentages.
  tools.script("shred",
               "echo \"shred: ${@: -1}: pass 1/1 (random)...\" >&2\n" + wait +
               "for p in 20 40 60 80 100; do sleep 0.2; echo \"shred: ${@: -1}: pass 1/1 (random)...${p}MiB/100MiB $p%\" >&2; done\n"
               "sleep 0.2");
}

PartitionTable read_partition_table(const std::string& device) {
  require_own_device(device);
  PartitionTable table;
  std::istringstream lines(output_of(Command("parted").arg("-s").arg("-m").arg(device).arg("unit").arg("s")
                                         .arg("print").discard_stderr().str()));
  std::string line;
  // "BYT;", then "path:size:transport:logical:physical:table:model:;", then one line per partition.
  for (int number = 0; std::getline(lines, line); ++number) {
    if (number == 1) {
      std::vector<std::string> fields;
      std::istringstream split(line);
      for (std::string field; std::getline(split, field, ':');) fields.push_back(field);
      // For "/dev/loop0:204800s:loopback:512:512:gpt:Loopback device:;" field 5 is "gpt". A
      // shorter line leaves the type empty.
      if (fields.size() > 5) table.type = fields[5];
    } else if (number > 1 && !line.empty()) {
      table.entries.push_back(line);
    }
  }
  return table;
}

std::string read_device(const std::string& node, std::size_t offset, std::size_t length) {
  require_own_device(node);
  std::ifstream in(node, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::string data(length, '\0');
  in.read(data.data(), static_cast<std::streamsize>(length));
  // A read that meets the end of the device delivers fewer bytes, and the string is cut to those.
  // An offset past the end or a failed open gives an empty string and no exception, so callers
  // should compare the size too.
  data.resize(static_cast<std::size_t>(in.gcount()));
  return data;
}

}  // namespace kelvari::test
