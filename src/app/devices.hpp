// Whether a path names a block device node.
#pragma once

#include <sys/stat.h>

#include <string>

namespace kelvari {

inline bool is_block_device(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISBLK(info.st_mode);
}

}  // namespace kelvari
