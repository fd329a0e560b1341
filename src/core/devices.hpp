// Whether a path names a block device node.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace kelvari {

// Follows symbolic links, as /dev/disk/by-* names are links to the node.
inline bool is_block_device(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_block_file(path, error);
}

}  // namespace kelvari
