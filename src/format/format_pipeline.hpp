// The commands that format one device, and the order in which they run: check that the
// format can succeed (type, label, device size) before anything runs, make sure the
// filesystem's tools are installed, optionally overwrite the device with random data,
// optionally write a new GPT table with one partition spanning the device, clear old
// signatures from the target and create the filesystem there. Each command is built by a
// function of its own, so a test can run it into a stand-in and see a hostile label or an odd
// device name arrive as one argument without touching a disk. The run is plain code that
// reports its progress and ends with an outcome that says which step failed and what the tool
// said, with the record of every step; it touches no widget and reads no interface state, so it
// runs on a worker thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/process.hpp"
#include "core/step_log.hpp"
#include "filesystems/filesystems.hpp"
#include "filesystems/installer.hpp"
#include "format/labels.hpp"

namespace kelvari {

// What the user chose in the format window.
struct FormatChoices {
  std::string device;       // the device node the window was opened for
  std::string type;         // an id of the filesystem table
  std::string label;        // exactly as typed, UTF-8, may be empty
  bool secure_erase = false;
  bool new_table = false;
};

// The node of the first partition after a new table. The kernel appends "p1" to disk names
// that end in a digit (nvme0n1p1, mmcblk0p1, loop0p1) and "1" to the others (sdb1, vda1).
std::string first_partition_path(const std::string& device);

// shred -v -n 1 DEVICE: one pass of random data; its progress lines come on standard error.
Argv secure_erase_command(const std::string& device);
// parted -s DEVICE mklabel gpt
Argv new_table_command(const std::string& device);
// parted -s DEVICE mkpart primary 0% 100%
Argv new_partition_command(const std::string& device);
// udevadm settle --timeout=5: lets a running udev finish with the new partition.
Argv settle_command();
// wipefs -a TARGET
Argv wipe_signatures_command(const std::string& target);
// The table's mkfs program with its options, the label option with `label` exactly as given
// (the checked, written label) and the target; run in the table's locale where it has one.
Argv filesystem_command(const Filesystem& filesystem, const std::string& label, const std::string& target);

// The percentage at the end of one of shred's progress lines
// ("shred: /dev/sdb: pass 1/1 (random)...2.3GiB/3.0GiB 79%"), if it has one.
std::optional<int> shred_percent(std::string_view line);

// Waits until node exists as a block device, at most `limit`. The kernel announces a new
// partition a moment after parted returns on some systems, and udev may still be renaming or
// creating the node. Returns whether it is there.
bool wait_for_device_node(const std::string& node,
                          std::chrono::milliseconds limit = std::chrono::seconds(5));

// The size of a block device in bytes, as the kernel gives it in sysfs; nothing when the path
// is no block device.
std::optional<std::uint64_t> device_size(const std::string& device);
// Whether a block device is a partition, not a whole disk (sysfs gives partitions a
// "partition" entry).
bool is_partition(const std::string& device);

// Why a format must not start; found before any command runs.
struct Refusal {
  enum class Reason {
    none,
    unknown_type,
    not_a_block_device,
    label,                  // `label` says why
    too_small,              // `device_bytes` < `needed_bytes`
    table_on_a_partition,   // a partition table belongs on a whole disk
  };
  Reason reason = Reason::none;
  LabelCheck label;
  std::uint64_t device_bytes = 0;
  std::uint64_t needed_bytes = 0;

  explicit operator bool() const { return reason != Reason::none; }
};

// Everything that can be known before the device is touched: a known type, a label the type
// can store, a block device large enough for the filesystem (and the new table), and a whole
// disk when a new table is asked for.
Refusal refuse_format(const FormatChoices& choices);

// The steps in the order they run; `check` is refuse_format.
enum class FormatStep { check, install_tools, secure_erase, partition_table, create_filesystem };

struct FormatProgress {
  FormatStep step = FormatStep::check;
  int percent = -1;  // the overwrite's progress as shred reports it; -1 until it does
  bool waiting_for_database = false;  // installing: XBPS waits for another one's package database
  // Every step begun so far, in order: a window shown only the newest report (a step that took
  // less than a turn of its main loop) still learns of each.
  std::vector<FormatStep> begun{};
};

struct FormatOutcome {
  bool ok = false;
  FormatStep step = FormatStep::check;  // the step that failed (the last step after a success)
  Refusal refusal;                      // step check
  InstallResult install;                // step install_tools
  std::string tool;      // the program whose exit status stopped the format; empty when the
                         // new partition's node never appeared
  int status = 0;
  std::string message;   // the last lines of what that program wrote to its standard error
  std::string target;    // the node the filesystem was made (or to be made) on
  std::string label;     // the label written
  // Every step with what it did: the check before, the installation's queries, each command
  // with its status and last lines, the waits.
  StepLog log;

  explicit operator bool() const { return ok; }
};

// Runs the steps in order and stops at the first that fails: a refusal and a failed
// installation stop before anything is written to the device. on_progress, when given, is
// called on the calling thread when a step begins and whenever shred reports a new
// percentage. Every step is recorded in the outcome's log; a format that got as far as writing
// to the device leaves one line in the system log, whether it succeeded or not.
// A stop, honoured while the tools are installed, ends the format there with nothing erased;
// once the device is being written to, the format goes on to its end.
FormatOutcome run_format_pipeline(const FormatChoices& choices,
                                  const std::function<void(const FormatProgress&)>& on_progress = {},
                                  const std::stop_token& stop = {});

}  // namespace kelvari
