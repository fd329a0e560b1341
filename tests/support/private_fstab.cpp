/*
 * Covers /etc with an overlay whose changes land in a scratch directory, then writes the test's
 * fstab through its usual path. The order matters: the private namespace is confirmed before the
 * mount, and the content is written after it, so the write goes to the upper directory and not to
 * the real file.
 */
#include "support/private_fstab.hpp"

#include <sys/mount.h>
#include <sys/stat.h>

#include <stdexcept>

#include "core/lines.hpp"
#include "support/environment.hpp"

namespace kelvari::test {

PrivateFstab::PrivateFstab(const std::string& content) {
  if (!in_private_mount_namespace())
    throw std::runtime_error("refusing to change /etc/fstab outside a private mount namespace");
  dir_ = make_scratch_dir("etc");
  const std::string upper = dir_ + "/upper";
  const std::string work = dir_ + "/work";
  if (mkdir(upper.c_str(), 0755) != 0 || mkdir(work.c_str(), 0755) != 0)
    throw std::runtime_error("cannot prepare the overlay for /etc");
  const std::string options = "lowerdir=/etc,upperdir=" + upper + ",workdir=" + work;
  if (mount("overlay", "/etc", "overlay", 0, options.c_str()) != 0)
    throw std::runtime_error("cannot mount an overlay on /etc");
  write(content);
}

PrivateFstab::~PrivateFstab() {
  // This bind mount lies on a file inside the overlay, so it comes off first.
  if (read_only_) umount2(fstab_path, MNT_DETACH);
  umount2("/etc", MNT_DETACH);
}

std::string PrivateFstab::read() const { return read_file(fstab_path); }

void PrivateFstab::write(const std::string& content) const { write_file(fstab_path, content); }

void PrivateFstab::make_read_only() {
  // Two calls, because Linux ignores MS_RDONLY when a bind mount is first made; the remount
  // applies it.
  if (mount(fstab_path, fstab_path, nullptr, MS_BIND, nullptr) != 0 ||
      mount(nullptr, fstab_path, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
    throw std::runtime_error("cannot make /etc/fstab read-only");
  read_only_ = true;
}

}  // namespace kelvari::test
