// An /etc/fstab of the test's own. A fresh overlay is mounted on /etc in the test's private
// mount namespace, so the test can write, replace and rename files in /etc (the program
// rewrites /etc/fstab by renaming a new file over it, which a file bind mount would refuse)
// while the root's own /etc stays untouched and tests running side by side never see each
// other's files. Unmounted again when the fixture goes away.
#pragma once

#include <string>

namespace kelvari::test {

class PrivateFstab {
 public:
  explicit PrivateFstab(const std::string& content = "");
  ~PrivateFstab();
  PrivateFstab(const PrivateFstab&) = delete;
  PrivateFstab& operator=(const PrivateFstab&) = delete;

  std::string read() const;
  void write(const std::string& content) const;
  // Puts a read-only bind mount of the current file over /etc/fstab: appending, writing and
  // renaming over it fail from now on.
  void make_read_only();

 private:
  std::string dir_;
  bool read_only_ = false;
};

}  // namespace kelvari::test
