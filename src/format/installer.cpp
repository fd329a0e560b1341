#include "format/installer.hpp"

namespace kelvari {

const std::map<std::string, std::string>& fs_tool_packages() {
  // exfatprogs, not exfat-utils: only its mkfs.exfat takes -L, and it replaces exfat-utils on
  // XBPS systems.
  static const std::map<std::string, std::string> packages = {
      {"ntfs", "ntfs-3g"},         {"vfat", "dosfstools"}, {"exfat", "exfatprogs"},
      {"btrfs", "btrfs-progs"},    {"ext4", "e2fsprogs"},
  };
  return packages;
}

std::optional<Command> fs_tool_command(const std::string& fstype) {
  const auto row = fs_tool_packages().find(fstype);
  if (row == fs_tool_packages().end()) return std::nullopt;
  const std::string& package = row->second;
  return Command("xbps-query").arg("-S").arg(package).discard_stdout().or_else(
      Command("xbps-install").arg("-y").arg(package));
}

void install_fs_tool(const std::string& fstype) {
  if (auto command = fs_tool_command(fstype)) run(*command);
}

}  // namespace kelvari
