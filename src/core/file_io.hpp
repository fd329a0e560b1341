// Whole-file reads and writes on file descriptors that report every failure, for the files
// whose loss would hurt: /etc/fstab and its backups.
#pragma once

#include <string>

namespace kelvari {

// Appends the rest of the file to content; false when any read fails, so a file that could be
// read only in part is never taken for all of it.
bool read_all(int fd, std::string& content);

// write() until everything is out; false on the first error.
bool write_all(int fd, const std::string& data);

}  // namespace kelvari
