// The libfdisk pieces the partition code shares: a context that owns its library objects and
// keeps what the library says (its information and warnings, in English as it prints them) for
// the record of the job, instead of letting it print to a terminal no one reads. None of the
// library's questions is answered for it: every change is described in full beforehand, so a
// question means the description was incomplete; a yes-or-no question gets "no", any other no
// answer at all, and the library's step then fails with the question in the record.
#pragma once

#include <libfdisk/libfdisk.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "partitions/drive_layout.hpp"

namespace kelvari {

struct FdiskDeleter {
  void operator()(fdisk_context* context) const { fdisk_unref_context(context); }
  void operator()(fdisk_partition* partition) const { fdisk_unref_partition(partition); }
  void operator()(fdisk_table* table) const { fdisk_unref_table(table); }
  void operator()(fdisk_parttype* type) const { fdisk_unref_parttype(type); }
};
template <typename T>
using FdiskPtr = std::unique_ptr<T, FdiskDeleter>;

class FdiskContext {
 public:
  FdiskContext();
  FdiskContext(const FdiskContext&) = delete;
  FdiskContext& operator=(const FdiskContext&) = delete;

  // Opens the node for reading only; 0, or a negative errno.
  int open_read_only(const std::string& node);
  // Uses fd, opened for reading and writing by the caller, who keeps it and closes it after the
  // context is gone; 0, or a negative errno.
  int use_for_writing(int fd, const std::string& node);

  fdisk_context* get() const { return context_.get(); }
  explicit operator bool() const { return context_ != nullptr; }

  // What the library said since the last take_messages(), one line each.
  std::vector<std::string> take_messages();
  void say(std::string line) { messages_.push_back(std::move(line)); }

 private:
  static int answer(fdisk_context* context, fdisk_ask* ask, void* data);
  FdiskPtr<fdisk_context> context_;
  std::vector<std::string> messages_;
};

// The layout as the context has it now (on the device, or changed in memory and not yet
// written). partition nodes are looked up in sysfs for disk_node.
DriveLayout layout_of(fdisk_context* context, const std::string& disk_node);

// "No such device or address" for a negative errno from the library.
std::string fdisk_error_text(int rc);

}  // namespace kelvari
