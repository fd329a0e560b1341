// A filesystem of the test's own, mounted on a new scratch directory inside the test's mount
// namespace and detached again when the fixture goes away: a small tmpfs that fills up as a
// dying drive's flash does, or a ramfs, which refuses direct I/O.
#pragma once

#include <sys/mount.h>

#include <stdexcept>
#include <string>

#include "support/environment.hpp"

namespace kelvari::test {

class ScratchMount {
 public:
  ScratchMount(const std::string& type, const std::string& options) : dir_(make_scratch_dir(type)) {
    if (!in_private_mount_namespace()) throw std::runtime_error("a scratch mount needs a private mount namespace");
    if (::mount(type.c_str(), dir_.c_str(), type.c_str(), 0, options.empty() ? nullptr : options.c_str()) != 0)
      throw std::runtime_error("cannot mount a " + type + " on " + dir_);
  }
  ~ScratchMount() { ::umount2(dir_.c_str(), MNT_DETACH); }
  ScratchMount(const ScratchMount&) = delete;
  ScratchMount& operator=(const ScratchMount&) = delete;
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

}  // namespace kelvari::test
