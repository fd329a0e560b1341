/*
 * Tells by file identity, not by path, whether the installed program is running.
 */
#include "core/installation.hpp"

#include <sys/stat.h>

#include "core/build_info.hpp"

namespace kelvari {

bool running_installed() {
  struct stat self {}, installed {};
  // Inode numbers repeat across filesystems, so the device must match too.
  return ::stat("/proc/self/exe", &self) == 0 && ::stat(installed_program, &installed) == 0 &&
         self.st_dev == installed.st_dev && self.st_ino == installed.st_ino;
}

}  // namespace kelvari
