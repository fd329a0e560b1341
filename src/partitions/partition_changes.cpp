// The course every change takes (class Change), and each change as a short sequence of its
// steps. The kernel is told through BLKPG, partition by partition, against what the kernel has
// now (read from sysfs, not from the old table on the drive, which may differ from it: a
// written image's, or one of a drive whose earlier change was cut off): a partition whose place
// did not change keeps its node, and a partition a prober holds open for a moment is tried again
// until the kernel shows exactly the new table.
#include "partitions/partition_changes.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

#include <glibmm/miscutils.h>

#include "core/devices.hpp"
#include "core/fstab.hpp"
#include "core/process.hpp"
#include "core/sizes.hpp"
#include "core/strings.hpp"
#include "filesystems/filesystems.hpp"
#include "format/format_pipeline.hpp"
#include "inventory/block_sysfs.hpp"
#include "inventory/destructive_log.hpp"
#include "inventory/fresh_probe.hpp"
#include "partitions/fdisk_handle.hpp"
#include "partitions/partition_texts.hpp"

namespace kelvari {

namespace {

using Reason = PartitionRefusal::Reason;

// How long the kernel gets to show the new table and its nodes: it is quick, but a prober that
// holds a partition open delays the removal of that partition until it lets go.
constexpr auto kernel_wait = std::chrono::seconds(15);
constexpr auto kernel_step = std::chrono::milliseconds(50);
constexpr auto reread_again = std::chrono::milliseconds(500);

std::string first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

std::string sysfs_dir_of(const std::string& node) { return "/sys/class/block/" + sysfs_name(node); }

std::uint64_t logical_sector_size(const std::string& disk) {
  const std::uint64_t size = std::strtoull(first_line(sysfs_dir_of(disk) + "/queue/logical_block_size").c_str(), nullptr, 10);
  return size ? size : 512;
}

// A partition as the kernel has it now; start and size in bytes.
struct KernelPartition {
  int number = 0;
  std::string node;
  std::uint64_t start = 0;
  std::uint64_t size = 0;
};

std::vector<KernelPartition> kernel_partitions(const std::string& disk) {
  std::vector<KernelPartition> found;
  for (const PartitionNode& partition : partitions_of(disk)) {
    const std::string dir = sysfs_dir_of(partition.node);
    // sysfs counts in 512-byte units whatever the drive's sector size.
    found.push_back({partition.number, partition.node, std::strtoull(first_line(dir + "/start").c_str(), nullptr, 10) * 512,
                     std::strtoull(first_line(dir + "/size").c_str(), nullptr, 10) * 512});
  }
  return found;
}

// The kernel shows a DOS extended partition as a stub of a sector or two, so only its start is
// compared; every other partition by start and size, and no partition beyond the table's.
bool kernel_shows(const std::string& disk, const std::vector<LayoutPartition>& table) {
  const std::vector<KernelPartition> kernel = kernel_partitions(disk);
  if (kernel.size() != table.size()) return false;
  for (const LayoutPartition& entry : table) {
    const auto it = std::find_if(kernel.begin(), kernel.end(), [&](const auto& k) { return k.number == entry.number; });
    if (it == kernel.end() || it->start != entry.start || (!entry.container && it->size != entry.size)) return false;
  }
  return true;
}

// Whether the node exists and is the kernel's device of that name, not a node left over from a
// device that had the name before.
bool node_is_current(const std::string& node) {
  const std::string number = first_line(sysfs_dir_of(node) + "/dev");
  return !number.empty() && is_block_device(node) && device_number(node) == number;
}

// What a partition's node reads may still come from the kernel's cache of that node, filled
// before the table and the partition's start were written through the drive's own node.
void drop_cached(const std::string& node) {
  const int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::ioctl(fd, BLKFLSBUF, 0);
  ::close(fd);
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

// For the system log, in English as it is read there.
std::string described(const LayoutPartition& partition) {
  return "partition " + std::to_string(partition.number) + " (" + size_text(partition.size) + " at " +
         size_text(partition.start) + ", " + (partition.type_name.empty() ? "unknown type" : partition.type_name) + ")";
}
std::string described(const std::vector<LayoutPartition>& partitions) {
  if (partitions.empty()) return "no partitions";
  std::string text;
  for (const auto& partition : partitions) text += (text.empty() ? "" : ", ") + described(partition);
  return text;
}
std::string table_word(TableType type) { return type == TableType::gpt ? "GPT" : "MBR"; }

// A partition for the table in memory.
struct PartitionPlan {
  std::uint64_t start = 0;  // bytes; 0: the first free place, aligned
  std::uint64_t size = 0;   // bytes; 0: to the end of the free range it starts in
  int number = 0;           // 0: the next free entry
  std::string gpt_type;
  unsigned mbr_type = 0;
  std::string name;         // GPT only
};

class Change {
 public:
  Change(PartitionOutcome& out, const DriveChoice& choice, const Publish<PartitionProgress>& publish,
         const std::stop_token& stop)
      : out_(out), choice_(choice), publish_(publish), stop_(stop) {
    out_.drive = choice.node;
  }

  const std::string& node() const { return choice_.node; }
  fdisk_context* fdisk() const { return fdisk_.get(); }
  int fd() const { return hold_ ? hold_->fd() : -1; }
  const DriveLayout& on_drive() const { return on_drive_; }
  const std::optional<BlockEntry>& entry() const { return entry_; }
  // The table in memory, as it will be written.
  DriveLayout planned() const { return layout_of(fdisk_.get(), node()); }

  void progress(PartitionStep step, int partition = 0) const {
    if (publish_) publish_({step, partition, false});
  }

  // Nothing was written, and the reason is recorded as a failed check.
  bool refuse(PartitionRefusal refusal, bool record = true) {
    out_.refusal = std::move(refusal);
    if (record) {
      out_.log.begin([] { return partition_step_title(PartitionStep::check); });
      out_.log.finish(false, [drive = node(), refusal = out_.refusal] { return partition_refusal_text(drive, refusal); });
    }
    return false;
  }
  bool refuse(Reason reason) {
    PartitionRefusal refusal;
    refusal.reason = reason;
    return refuse(std::move(refusal));
  }

  bool fail(PartitionStep step, std::string message, int partition = 0) {
    PartitionFailure failure;
    failure.step = step;
    failure.message = std::move(message);
    failure.partition = partition;
    out_.failure = std::move(failure);
    return false;
  }

  // The guard's checks; with removable_only, the drive must be a USB drive, an SD card or a
  // loop device.
  bool check(bool removable_only) {
    progress(PartitionStep::check);
    const GuardCheck guard = check_drive(choice_);
    entry_ = guard.entry;
    PartitionRefusal refusal;
    refusal.uses = guard.uses;
    switch (guard.refusal) {
      case GuardRefusal::none: break;
      case GuardRefusal::not_a_drive: refusal.reason = Reason::not_a_drive; break;
      case GuardRefusal::drive_changed: refusal.reason = Reason::drive_changed; break;
      case GuardRefusal::system_disk: refusal.reason = Reason::system_disk; break;
      case GuardRefusal::in_use: refusal.reason = Reason::in_use; break;
    }
    if (!refusal && removable_only && entry_->nature != DeviceNature::loop && entry_->kind != DriveKind::usb &&
        entry_->kind != DriveKind::sd)
      refusal.reason = Reason::not_removable;
    if (refusal) return refuse(std::move(refusal));
    return true;
  }

  // The request passed its checks as well.
  void checked() {
    out_.log.begin([] { return partition_step_title(PartitionStep::check); });
    out_.log.finish(true, [drive = node()] { return drive_checked_text(drive); });
  }

  // Before anything is written: the tools of each filesystem to be made.
  bool install(const std::vector<std::string>& filesystems) {
    std::set<std::string> done;
    for (const std::string& filesystem : filesystems) {
      if (filesystem.empty() || !find_filesystem(filesystem) || !done.insert(filesystem).second) continue;
      progress(PartitionStep::install_tools);
      InstallResult install = install_fs_tool(
          filesystem,
          [this](InstallProgress state) {
            if (publish_) publish_({PartitionStep::install_tools, 0, state == InstallProgress::waiting_for_database});
          },
          stop_);
      out_.log.append(install.log);
      const bool ok = install.ok();
      if (ok) continue;
      if (install.cause == InstallCause::cancelled || stop_.stop_requested()) return refuse(Reason::stopped);
      PartitionRefusal refusal;
      refusal.reason = Reason::tools_missing;
      refusal.install = std::move(install);
      return refuse(std::move(refusal), false);
    }
    return true;
  }

  // The drive held exclusively, and read once more: still the drive that was confirmed.
  bool hold() {
    if (stop_.stop_requested()) return refuse(Reason::stopped);
    hold_ = std::make_unique<DriveHold>(node());
    if (!*hold_) {
      PartitionRefusal refusal;
      refusal.error = hold_->error();
      refusal.reason = refusal.error == EBUSY ? Reason::in_use : Reason::unwritable;
      if (refusal.error == EBUSY) refusal.uses = {hold_->use()};
      hold_.reset();
      return refuse(std::move(refusal));
    }
    if (!same_device(choice_.identity, read_device_identity(node()))) {
      hold_.reset();
      return refuse(Reason::drive_changed);
    }
    return true;
  }

  // libfdisk on the held drive, and the table as it is there now.
  bool open_table() {
    const int rc = fdisk_.use_for_writing(fd(), node());
    if (rc != 0) {
      if (out_.changed) return fail(PartitionStep::write_table, fdisk_error_text(rc));
      PartitionRefusal refusal;
      refusal.reason = Reason::unwritable;
      refusal.error = -rc;
      return refuse(std::move(refusal));
    }
    on_drive_ = layout_of(fdisk(), node());
    return true;
  }

  // Right before the first write; a stop asked for until then ends the change.
  bool may_write() {
    if (out_.changed || !stop_.stop_requested()) return true;
    return refuse(Reason::stopped);
  }

  // A table, new or changed in memory, as libfdisk writes it (also wiping what it was told to).
  bool write_table(const std::string& what) {
    if (!may_write()) return false;
    progress(PartitionStep::write_table);
    const DriveLayout planned_layout = planned();
    out_.log.begin([] { return partition_step_title(PartitionStep::write_table); });
    out_.changed = true;
    const int rc = fdisk_write_disklabel(fdisk());
    std::vector<std::string> said = fdisk_.take_messages();
    if (rc != 0) said.push_back(fdisk_error_text(rc));
    out_.log.last().output = said;
    out_.log.finish(rc == 0, [type = planned_layout.table, partitions = planned_layout.partitions] {
      return table_written_text(type, partitions);
    });
    log_destructive_step(node(), what, rc == 0, rc == 0 ? "" : fdisk_error_text(rc));
    if (rc != 0) return fail(PartitionStep::write_table, joined(said));
    return true;
  }

  // The kernel takes the table in memory (written by now); then the drive is let go of, and
  // each partition's node is waited for.
  bool tell_kernel() {
    progress(PartitionStep::tell_kernel);
    out_.log.begin([] { return partition_step_title(PartitionStep::tell_kernel); });
    const DriveLayout wanted = planned();
    const auto deadline = std::chrono::steady_clock::now() + kernel_wait;
    bool shown = false;
    for (auto next_reread = std::chrono::steady_clock::now();; std::this_thread::sleep_for(kernel_step)) {
      if (std::chrono::steady_clock::now() >= next_reread) {
        reread(wanted);
        next_reread = std::chrono::steady_clock::now() + reread_again;
      }
      shown = kernel_shows(node(), wanted.partitions);
      if (shown || std::chrono::steady_clock::now() >= deadline) break;
    }
    std::vector<std::string> said = fdisk_.take_messages();
    int missing = 0;
    std::string released;
    if (!hold_->release(released)) said.push_back("fsync: " + released);
    const bool flushed = released.empty();
    if (shown) {
      // A running udev may still be making its links; only a wait, not needed for the nodes.
      if (!Glib::find_program_in_path("udevadm").empty()) run_quietly(settle_command());
      for (const LayoutPartition& partition : wanted.partitions) {
        std::string partition_node_now;
        while ((partition_node_now = partition_node(node(), partition.number)).empty() ||
               !node_is_current(partition_node_now)) {
          if (std::chrono::steady_clock::now() >= deadline) break;
          std::this_thread::sleep_for(kernel_step);
        }
        if (partition_node_now.empty() || !node_is_current(partition_node_now)) {
          missing = partition.number;
          break;
        }
        drop_cached(partition_node_now);
      }
    } else {
      said.push_back("the kernel's partitions: " + kernel_text());
    }
    const bool ok = shown && missing == 0 && flushed;
    out_.log.last().output = said;
    DriveLayout now = wanted;
    for (auto& partition : now.partitions) partition.node = partition_node(node(), partition.number);
    out_.log.finish(ok, [partitions = now.partitions] { return kernel_shows_text(partitions); });
    if (!ok) return fail(PartitionStep::tell_kernel, joined(said), missing);
    return true;
  }

  bool make_filesystem(int number, const std::string& partition, const std::string& filesystem, const std::string& label) {
    progress(PartitionStep::create_filesystem, number);
    Argv command;
    std::string tool;
    if (filesystem == "swap") {
      command = {"mkswap"};
      if (!label.empty()) command.insert(command.end(), {"-L", label});
      command.push_back(partition);
      tool = "mkswap";
    } else {
      const Filesystem& table_row = *find_filesystem(filesystem);
      command = filesystem_command(table_row, label, partition);
      tool = table_row.mkfs;
    }
    RunOptions options;
    options.out = Output::capture;
    options.err = Output::capture;
    options.log = &out_.log;
    options.step = [] { return partition_step_title(PartitionStep::create_filesystem); };
    const RunResult result = run_program(command, options);
    log_destructive_step(partition,
                         "create filesystem " + filesystem + (label.empty() ? "" : " with the label \"" + label + "\""),
                         result.ok(), result.ok() ? "" : tool + " exited with status " + std::to_string(result.status));
    if (result.ok()) return true;
    PartitionFailure failure;
    failure.step = PartitionStep::create_filesystem;
    failure.partition = number;
    failure.tool = tool;
    failure.status = result.status;
    failure.message = last_lines(result.err.empty() ? result.out : result.err);
    out_.failure = std::move(failure);
    return false;
  }

  // Adds a partition to the table in memory and marks its stretch to be wiped when the table is
  // written, so that it shows no filesystem of what was there before; the entry as added, or
  // nullopt (with the failure recorded).
  std::optional<LayoutPartition> add(const PartitionPlan& plan) {
    const std::uint64_t sector = fdisk_get_sector_size(fdisk());
    const FdiskPtr<fdisk_partition> partition(fdisk_new_partition());
    if (!partition) return add_failed(-ENOMEM);
    if (plan.start)
      fdisk_partition_set_start(partition.get(), plan.start / sector);
    else
      fdisk_partition_start_follow_default(partition.get(), 1);
    if (plan.size) {
      fdisk_partition_set_size(partition.get(), plan.size / sector);
      fdisk_partition_size_explicit(partition.get(), 1);
    } else {
      fdisk_partition_end_follow_default(partition.get(), 1);
    }
    int number = plan.number;
    // Left to itself, libfdisk asks whether an MBR's partition is to be primary or extended.
    if (!number && fdisk_is_label(fdisk(), DOS)) {
      const DriveLayout layout = planned();
      for (int candidate = 1; candidate <= 4 && !number; ++candidate)
        if (!layout.partition(candidate)) number = candidate;
    }
    if (number)
      fdisk_partition_set_partno(partition.get(), static_cast<std::size_t>(number - 1));
    else
      fdisk_partition_partno_follow_default(partition.get(), 1);
    fdisk_label* label = fdisk_get_label(fdisk(), nullptr);
    FdiskPtr<fdisk_parttype> type;
    if (fdisk_is_label(fdisk(), GPT)) {
      type.reset(fdisk_label_parse_parttype(label, plan.gpt_type.c_str()));
      if (!plan.name.empty()) fdisk_partition_set_name(partition.get(), plan.name.c_str());
    } else {
      fdisk_parttype* known = fdisk_label_get_parttype_from_code(label, plan.mbr_type);
      type.reset(known ? known : fdisk_new_unknown_parttype(plan.mbr_type, nullptr));
    }
    if (type) fdisk_partition_set_type(partition.get(), type.get());
    std::size_t index = 0;
    if (const int rc = fdisk_add_partition(fdisk(), partition.get(), &index); rc != 0) return add_failed(rc);
    fdisk_wipe_partition(fdisk(), index, 1);
    const DriveLayout layout = planned();
    const LayoutPartition* added = layout.partition(static_cast<int>(index) + 1);
    if (!added) return add_failed(-EINVAL);
    return *added;
  }

  // The drive read back once anything was written, and the outcome.
  void done() {
    if (out_.changed) out_.layout = read_drive_layout(node());
    out_.ok = !out_.refusal && !out_.failure;
  }

 private:
  std::nullopt_t add_failed(int rc) {
    std::vector<std::string> said = fdisk_.take_messages();
    said.push_back(fdisk_error_text(rc));
    fail(PartitionStep::write_table, joined(said));
    return std::nullopt;
  }

  // BLKPG against what the kernel has now. A DOS extended partition that stays where it was is
  // given the table's size, so that its stub is not taken for a change.
  void reread(const DriveLayout& wanted) {
    const FdiskPtr<fdisk_table> before(fdisk_new_table());
    const std::uint64_t sector = wanted.sector_size;
    for (const KernelPartition& kernel : kernel_partitions(node())) {
      const FdiskPtr<fdisk_partition> partition(fdisk_new_partition());
      std::uint64_t size = kernel.size;
      if (const LayoutPartition* entry = wanted.partition(kernel.number); entry && entry->container && entry->start == kernel.start)
        size = entry->size;
      fdisk_partition_set_partno(partition.get(), static_cast<std::size_t>(kernel.number - 1));
      fdisk_partition_set_start(partition.get(), kernel.start / sector);
      fdisk_partition_set_size(partition.get(), size / sector);
      fdisk_table_add_partition(before.get(), partition.get());
    }
    fdisk_reread_changes(fdisk(), before.get());
  }

  std::string kernel_text() const {
    std::string text;
    for (const KernelPartition& kernel : kernel_partitions(node()))
      text += (text.empty() ? "" : ", ") + std::to_string(kernel.number) + " (" + std::to_string(kernel.start) + "+" +
              std::to_string(kernel.size) + ")";
    return text.empty() ? "none" : text;
  }

  PartitionOutcome& out_;
  const DriveChoice& choice_;
  const Publish<PartitionProgress>& publish_;
  std::stop_token stop_;
  std::optional<BlockEntry> entry_;
  std::unique_ptr<DriveHold> hold_;
  FdiskContext fdisk_;
  DriveLayout on_drive_;
};

// Whether the table can take a partition: a readable drive with a GPT or MBR.
bool refuse_table(Change& change, const DriveLayout& layout) {
  if (!layout.ok()) {
    PartitionRefusal refusal;
    refusal.reason = Reason::unwritable;
    refusal.error = layout.error;
    return !change.refuse(std::move(refusal));
  }
  if (layout.table == TableType::none) return !change.refuse(Reason::no_table);
  if (layout.table == TableType::other) return !change.refuse(Reason::foreign_table);
  return false;
}

// The filesystem to make and the label as it will be written, checked before anything runs;
// nullptr, refused, for a type the table does not know or a label it cannot hold.
const Filesystem* checked_filesystem(Change& change, const std::string& type, const std::string& label,
                                     std::string& written) {
  const Filesystem* filesystem = find_filesystem(type);
  PartitionRefusal refusal;
  refusal.filesystem = type;
  if (!filesystem) {
    refusal.reason = Reason::unknown_filesystem;
    change.refuse(std::move(refusal));
    return nullptr;
  }
  const LabelCheck checked = check_label(*filesystem, label);
  if (!checked.ok()) {
    refusal.reason = Reason::label;
    refusal.label = checked;
    change.refuse(std::move(refusal));
    return nullptr;
  }
  written = checked.written;
  return filesystem;
}

}  // namespace

// --- New partition -------------------------------------------------------------------------

NewPartitionResult create_partition(const NewPartitionRequest& request, const Publish<PartitionProgress>& publish,
                                    std::stop_token stop) {
  NewPartitionResult result;
  Change change(result, request.drive, publish, stop);
  if (!change.check(false)) return result;

  const Filesystem* filesystem = nullptr;
  if (!request.filesystem.empty()) {
    filesystem = checked_filesystem(change, request.filesystem, request.label, result.label);
    if (!filesystem) return result;
  }
  result.filesystem = request.filesystem;

  PartitionPlan plan;
  plan.gpt_type = gpt_type_for(request.filesystem);
  plan.mbr_type = mbr_type_for(request.filesystem);
  plan.name = request.name;
  // Against the table as it is on the drive: first read as it is, once more while it is held.
  const auto refused = [&](const DriveLayout& layout) {
    if (refuse_table(change, layout)) return true;
    const FreeRange* range = layout.free_range_at(request.start);
    if (!range) return !change.refuse(Reason::no_free_range);
    if (range->in_extended) return !change.refuse(Reason::inside_extended);
    plan.start = range->start;
    plan.number = 0;
    if (layout.table == TableType::mbr) {
      if (layout.primaries_used() >= 4) return !change.refuse(Reason::fifth_primary);
      for (int number = 1; number <= 4 && !plan.number; ++number)
        if (!layout.partition(number)) plan.number = number;
    } else if (layout.max_partitions && layout.partitions.size() >= layout.max_partitions) {
      return !change.refuse(Reason::table_full);
    }
    PartitionRefusal refusal;
    refusal.available_bytes = range->size;
    if (request.size > range->size) {
      refusal.reason = Reason::too_large;
      refusal.needed_bytes = request.size;
      return !change.refuse(std::move(refusal));
    }
    const bool all = request.size == 0 || request.size == range->size;
    plan.size = all ? 0 : request.size / mib * mib;
    const std::uint64_t bytes = all ? range->size : plan.size;
    const std::uint64_t needed = std::max<std::uint64_t>(mib, filesystem ? filesystem->minimum_mib * mib : 0);
    if (bytes < needed) {
      refusal.reason = Reason::too_small;
      refusal.needed_bytes = needed;
      refusal.available_bytes = bytes;
      return !change.refuse(std::move(refusal));
    }
    return false;
  };
  if (refused(read_drive_layout(request.drive.node))) return result;
  change.checked();
  if (!change.install({request.filesystem}) || !change.hold() || !change.open_table() || refused(change.on_drive()))
    return result;

  const auto added = change.add(plan);
  if (!added) return result;
  result.number = added->number;
  result.start = added->start;
  result.size = added->size;
  if (!change.write_table("new " + table_word(change.on_drive().table) + " " + described(*added)) ||
      !change.tell_kernel()) {
    change.done();
    return result;
  }
  result.node = partition_node(request.drive.node, result.number);
  if (filesystem) change.make_filesystem(result.number, result.node, request.filesystem, result.label);
  change.done();
  return result;
}

// --- Delete a partition ----------------------------------------------------------------------

namespace {

std::vector<std::string> lines_naming(const DeviceNames& names, const std::string& path) {
  std::vector<std::string> lines;
  for_each_line(path, [&](const std::string& line) {
    if (is_line_of(line, names, "")) lines.push_back(line);
    return true;
  });
  return lines;
}

}  // namespace

std::vector<std::string> fstab_lines_naming(const std::string& partition_node, const std::string& path) {
  return lines_naming(read_device_names(partition_node), path);
}

DeletePartitionResult delete_partition(const DeletePartitionRequest& request, const Publish<PartitionProgress>& publish,
                                       std::stop_token stop) {
  DeletePartitionResult result;
  Change change(result, request.drive, publish, stop);
  if (!change.check(false)) return result;
  const auto refused = [&](const DriveLayout& layout) {
    if (refuse_table(change, layout)) return true;
    const LayoutPartition* partition = layout.partition(request.number);
    PartitionRefusal refusal;
    refusal.number = request.number;
    if (!partition) {
      refusal.reason = Reason::no_such_partition;
      return !change.refuse(std::move(refusal));
    }
    if (partition->container &&
        std::any_of(layout.partitions.begin(), layout.partitions.end(), [](const auto& entry) { return entry.logical; })) {
      refusal.reason = Reason::holds_logical;
      return !change.refuse(std::move(refusal));
    }
    return false;
  };
  const DriveLayout layout = read_drive_layout(request.drive.node);
  if (refused(layout)) return result;
  // Its names are read now: once deleted, nothing tells its UUID or label any more.
  const LayoutPartition deleted = *layout.partition(request.number);
  result.node = deleted.node.empty() ? partition_node(request.drive.node, request.number) : deleted.node;
  const DeviceNames names = result.node.empty() ? DeviceNames{} : read_device_names(result.node);
  if (!result.node.empty()) result.fstab_lines = lines_naming(names, fstab_path);
  change.checked();
  if (!change.hold() || !change.open_table() || refused(change.on_drive())) return result;

  if (const int rc = fdisk_delete_partition(change.fdisk(), static_cast<std::size_t>(request.number - 1)); rc != 0) {
    std::vector<std::string> said;
    said.push_back(fdisk_error_text(rc));
    change.fail(PartitionStep::write_table, joined(said));
    return result;
  }
  if (!change.write_table("delete " + described(deleted)) || !change.tell_kernel()) {
    change.done();
    return result;
  }
  if (request.remove_fstab_lines && !result.node.empty()) {
    change.progress(PartitionStep::fstab);
    result.log.begin([] { return partition_step_title(PartitionStep::fstab); });
    result.fstab_removed = remove_fstab_lines(names, "");
    const bool ok = result.fstab_removed.has_value();
    result.log.finish(ok, [removed = result.fstab_removed.value_or(-1)] { return fstab_removed_text(removed); });
    if (!ok || *result.fstab_removed > 0)
      log_destructive_step(request.drive.node,
                           "remove the lines of /etc/fstab that name " + result.node +
                               (ok ? " (" + std::to_string(*result.fstab_removed) + ")" : ""),
                           ok, ok ? "" : "the file could not be locked, read or replaced");
    if (!ok) change.fail(PartitionStep::fstab, {});
  }
  change.done();
  return result;
}

// --- New partition table ---------------------------------------------------------------------

NewTableResult create_partition_table(const NewTableRequest& request, const Publish<PartitionProgress>& publish,
                                      std::stop_token stop) {
  NewTableResult result;
  result.type = request.type;
  Change change(result, request.drive, publish, stop);
  if (request.type != TableType::gpt && request.type != TableType::mbr) {
    change.refuse(Reason::foreign_table);
    return result;
  }
  if (!change.check(false)) return result;
  change.checked();
  if (!change.hold() || !change.open_table()) return result;
  fdisk_enable_wipe(change.fdisk(), 1);
  if (const int rc = fdisk_create_disklabel(change.fdisk(), request.type == TableType::gpt ? "gpt" : "dos"); rc != 0) {
    change.fail(PartitionStep::write_table, fdisk_error_text(rc));
    return result;
  }
  if (change.write_table("new empty " + table_word(request.type) + " partition table")) change.tell_kernel();
  change.done();
  return result;
}

// --- A normal drive again ---------------------------------------------------------------------

std::string restore_filesystem_for(std::uint64_t drive_bytes) { return drive_bytes <= 32 * gib ? "vfat" : "exfat"; }

namespace {

// Every signature of the drive and of every partition the kernel or the old table knows, then
// the first and the last MiB (where MBR, GPT and its backup, and an image's boot records lie);
// true when none is found afterwards.
bool erase_everything(Change& change, RestoreResult& result) {
  if (!change.may_write()) return false;
  change.progress(PartitionStep::erase_signatures);
  result.log.begin([] { return partition_step_title(PartitionStep::erase_signatures); });
  result.changed = true;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> stretches;
  for (const PartitionNode& partition : partitions_of(change.node())) {
    const std::string dir = "/sys/class/block/" + sysfs_name(partition.node);
    stretches.emplace_back(std::strtoull(first_line(dir + "/start").c_str(), nullptr, 10) * 512,
                           std::strtoull(first_line(dir + "/size").c_str(), nullptr, 10) * 512);
  }
  for (const LayoutPartition& partition : change.on_drive().partitions)
    if (!partition.container) stretches.emplace_back(partition.start, partition.size);
  const std::uint64_t size = change.on_drive().size;
  std::string failure;
  for (const auto& [start, length] : stretches) {
    // A table may name more than the drive holds: a larger drive's image written here.
    if (start >= size || length == 0) continue;
    Erased erased = erase_signatures(change.fd(), start, std::min(length, size - start));
    result.erased.insert(result.erased.end(), erased.signatures.begin(), erased.signatures.end());
    if (!erased.failure.empty()) failure = erased.failure;
  }
  Erased whole = erase_signatures(change.fd());
  result.erased.insert(result.erased.end(), whole.signatures.begin(), whole.signatures.end());
  if (!whole.failure.empty()) failure = whole.failure;
  const std::string zeros(mib, '\0');
  for (const std::uint64_t at : {std::uint64_t{0}, size - mib})
    if (failure.empty() && ::pwrite(change.fd(), zeros.data(), zeros.size(), static_cast<off_t>(at)) != static_cast<ssize_t>(zeros.size()))
      failure = std::string("write at ") + std::to_string(at) + ": " + system_message(errno);
  if (failure.empty() && ::fdatasync(change.fd()) != 0) failure = std::string("fdatasync: ") + system_message(errno);
  const std::vector<Signature> left = failure.empty() ? find_signatures(change.fd()) : std::vector<Signature>{};
  const bool ok = failure.empty() && left.empty();
  if (!failure.empty()) result.log.last().output = {failure};
  result.log.finish(ok, [erased = result.erased] { return signatures_erased_text(erased); });
  std::string types;
  for (const Signature& signature : result.erased)
    if (types.find(signature.type) == std::string::npos) types += (types.empty() ? "" : ", ") + signature.type;
  log_destructive_step(change.node(),
                       "erase every signature (" + (types.empty() ? std::string("none found") : types) +
                           ") and the first and the last MiB",
                       ok, !failure.empty() ? failure : left.empty() ? "" : "left: " + signatures_text(left));
  if (ok) return true;
  change.fail(PartitionStep::erase_signatures, failure);
  if (!left.empty()) result.failure->left = left;
  return false;
}

// Signatures found beyond those expected.
std::vector<Signature> unexpected(const std::vector<Signature>& found, const std::set<std::string>& expected) {
  std::vector<Signature> left;
  for (const Signature& signature : found)
    if (!expected.count(signature.type)) left.push_back(signature);
  return left;
}

}  // namespace

RestoreResult restore_drive(const RestoreRequest& request, const Publish<PartitionProgress>& publish, std::stop_token stop) {
  RestoreResult result;
  result.type = request.type;
  Change change(result, request.drive, publish, stop);
  if (request.type != TableType::gpt && request.type != TableType::mbr) {
    change.refuse(Reason::foreign_table);
    return result;
  }
  if (!change.check(true)) return result;
  const std::uint64_t drive_bytes = change.entry()->size_bytes();
  result.filesystem = request.filesystem.empty() ? restore_filesystem_for(drive_bytes) : request.filesystem;
  const Filesystem* filesystem = checked_filesystem(change, result.filesystem, request.label, result.label);
  if (!filesystem) return result;
  PartitionRefusal refusal;
  refusal.filesystem = result.filesystem;
  // One partition over the whole drive: an MBR's 32-bit sector numbers end at 2 TiB (with
  // 512-byte sectors).
  if (request.type == TableType::mbr && drive_bytes / logical_sector_size(request.drive.node) > (std::uint64_t{1} << 32)) {
    refusal.reason = Reason::beyond_mbr;
    refusal.available_bytes = logical_sector_size(request.drive.node) << 32;
    refusal.needed_bytes = drive_bytes;
    change.refuse(std::move(refusal));
    return result;
  }
  // 1 MiB before the partition, 1 MiB after it for the backup GPT (and the alignment).
  const std::uint64_t needed = filesystem->minimum_mib * mib + 2 * mib;
  if (drive_bytes < needed) {
    refusal.reason = Reason::too_small;
    refusal.needed_bytes = needed;
    refusal.available_bytes = drive_bytes;
    change.refuse(std::move(refusal));
    return result;
  }
  change.checked();
  if (!change.install({result.filesystem}) || !change.hold() || !change.open_table()) return result;
  if (!erase_everything(change, result)) {
    change.done();
    return result;
  }
  // libfdisk read the drive before it was erased; it reads it again, blank.
  fdisk_reassign_device(change.fdisk());
  fdisk_enable_wipe(change.fdisk(), 1);
  PartitionPlan plan;
  plan.gpt_type = gpt_type_for(result.filesystem);
  plan.mbr_type = mbr_type_for(result.filesystem);
  std::optional<LayoutPartition> added;
  if (const int rc = fdisk_create_disklabel(change.fdisk(), request.type == TableType::gpt ? "gpt" : "dos"); rc != 0)
    change.fail(PartitionStep::write_table, fdisk_error_text(rc));
  else
    added = change.add(plan);
  if (!added || !change.write_table("new " + table_word(request.type) + " partition table with " + described(*added)) ||
      !change.tell_kernel()) {
    change.done();
    return result;
  }
  result.node = partition_node(request.drive.node, added->number);
  result.partition_size = added->size;
  if (!change.make_filesystem(added->number, result.node, result.filesystem, result.label)) {
    change.done();
    return result;
  }

  change.progress(PartitionStep::verify);
  result.log.begin([] { return partition_step_title(PartitionStep::verify); });
  const std::set<std::string> table_signatures =
      request.type == TableType::gpt ? std::set<std::string>{"gpt", "PMBR"} : std::set<std::string>{"dos"};
  std::vector<Signature> left = unexpected(find_signatures(request.drive.node), table_signatures);
  const std::vector<Signature> inside = unexpected(find_signatures(result.node), {result.filesystem});
  left.insert(left.end(), inside.begin(), inside.end());
  result.log.finish(left.empty(), [drive = request.drive.node, type = request.type, partition = result.node,
                                   filesystem = result.filesystem] {
    return only_new_signatures_text(drive, table_type_text(type), partition, filesystem_text(filesystem));
  });
  if (!left.empty()) {
    result.log.last().output = {signatures_text(left)};
    change.fail(PartitionStep::verify, signatures_text(left));
    result.failure->left = left;
  }
  change.done();
  return result;
}

// --- Prepared for installing Void ------------------------------------------------------------

const VoidPartition* VoidLayoutResult::partition(VoidPartition::Role role) const {
  for (const auto& entry : partitions)
    if (entry.role == role) return &entry;
  return nullptr;
}

VoidLayoutResult prepare_void_install(const VoidLayoutRequest& request, const Publish<PartitionProgress>& publish,
                                      std::stop_token stop) {
  VoidLayoutResult result;
  result.firmware = request.firmware;
  Change change(result, request.drive, publish, stop);
  if (!change.check(false)) return result;
  if (request.root_filesystem != "ext4" && request.root_filesystem != "btrfs") {
    PartitionRefusal refusal;
    refusal.reason = Reason::unknown_filesystem;
    refusal.filesystem = request.root_filesystem;
    change.refuse(std::move(refusal));
    return result;
  }
  const bool uefi = request.firmware == Firmware::uefi;
  const std::uint64_t swap = (request.swap_bytes + mib - 1) / mib * mib;
  const std::uint64_t boot = uefi ? efi_partition_bytes : bios_boot_bytes;
  // 1 MiB before the first partition, 1 MiB at the end for the backup GPT.
  const std::uint64_t needed = mib + boot + swap + void_root_minimum_bytes + mib;
  const std::uint64_t drive_bytes = change.entry()->size_bytes();
  if (drive_bytes < needed) {
    PartitionRefusal refusal;
    refusal.reason = Reason::too_small;
    refusal.needed_bytes = needed;
    refusal.available_bytes = drive_bytes;
    change.refuse(std::move(refusal));
    return result;
  }
  change.checked();
  std::vector<std::string> tools{request.root_filesystem};
  if (uefi) tools.insert(tools.begin(), "vfat");
  if (!change.install(tools) || !change.hold() || !change.open_table()) return result;

  fdisk_enable_wipe(change.fdisk(), 1);
  if (const int rc = fdisk_create_disklabel(change.fdisk(), "gpt"); rc != 0) {
    change.fail(PartitionStep::write_table, fdisk_error_text(rc));
    return result;
  }
  struct Wanted {
    VoidPartition::Role role;
    PartitionPlan plan;
    std::string filesystem, label;
  };
  std::vector<Wanted> wanted;
  if (uefi)
    wanted.push_back({VoidPartition::Role::efi, {0, efi_partition_bytes, 0, gpt_type::efi_system, 0, "EFI system"}, "vfat", "EFI"});
  else
    wanted.push_back({VoidPartition::Role::bios_boot, {0, bios_boot_bytes, 0, gpt_type::bios_boot, 0, "BIOS boot"}, "", ""});
  if (swap) wanted.push_back({VoidPartition::Role::swap, {0, swap, 0, gpt_type::linux_swap, 0, "Linux swap"}, "swap", "swap"});
  wanted.push_back({VoidPartition::Role::root, {0, 0, 0, gpt_type::linux_filesystem, 0, "Void Linux"},
                    request.root_filesystem, "void"});
  for (const Wanted& want : wanted) {
    const auto added = change.add(want.plan);
    if (!added) return result;
    result.partitions.push_back({want.role, added->number, {}, added->start, added->size, want.plan.gpt_type,
                                 want.filesystem, want.label});
  }
  if (!change.write_table("new GPT partition table for installing Void with " + described(change.planned().partitions)) ||
      !change.tell_kernel()) {
    change.done();
    return result;
  }
  result.bootloader_disk = request.drive.node;
  for (VoidPartition& partition : result.partitions) {
    partition.node = partition_node(request.drive.node, partition.number);
    if (!partition.filesystem.empty() &&
        !change.make_filesystem(partition.number, partition.node, partition.filesystem, partition.label))
      break;
  }
  change.done();
  return result;
}

}  // namespace kelvari
