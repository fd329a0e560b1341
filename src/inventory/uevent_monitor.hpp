// Hot-plug: the kernel announces every block device that appears, goes or changes (a stick
// plugged in or pulled, a loop device attached, a partition table re-read) as a uevent on a
// netlink socket. The monitor listens on the default main context, with no thread of its own,
// and calls its handler once things have settled: a burst of events (a stick brings its disk
// and each partition) gives one call, after a quiet spell or at the latest a fixed time after
// the first event.
//
// The socket is the kernel's own source, which needs no udev daemon. Where udevd runs, it adds
// the /dev/disk symbolic links after the kernel's event; the quiet spell leaves it the time.
#pragma once

#include <glibmm/main.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvari {

// One kernel uevent, as far as the drive list cares.
struct Uevent {
  std::string action;     // add, remove, change, move, ...
  std::string subsystem;  // block for block devices
  std::string devname;    // the name below /dev, e.g. sdb1; may be empty
  std::string devtype;    // disk or partition
};

// The event in a kernel uevent message ("ACTION@DEVPATH" and then KEY=VALUE fields, each ended
// by a NUL byte); none for anything else, such as udevd's own "libudev" messages.
std::optional<Uevent> parse_uevent(std::string_view message);

// Whether the event can change what the drive list shows.
bool changes_block_devices(const Uevent& event);

class UeventMonitor {
 public:
  // Receives the block-device events of the burst, oldest first. Empty when the kernel dropped
  // events because they came faster than they were read: something changed, but not known what.
  using Handler = std::function<void(const std::vector<Uevent>&)>;

  UeventMonitor(Handler on_settled, std::chrono::milliseconds quiet = std::chrono::milliseconds(300),
                std::chrono::milliseconds longest = std::chrono::milliseconds(1000));
  ~UeventMonitor();
  UeventMonitor(const UeventMonitor&) = delete;
  UeventMonitor& operator=(const UeventMonitor&) = delete;

  // False when the socket could not be opened (for example without the rights): the list then
  // changes only after the user's actions, as before.
  bool listening() const { return socket_ >= 0; }

 private:
  bool on_readable(Glib::IOCondition condition);
  void note(std::optional<Uevent> event);
  bool on_settled();

  Handler on_settled_;
  std::chrono::milliseconds quiet_;
  std::chrono::milliseconds longest_;
  int socket_ = -1;
  sigc::connection watch_;
  sigc::connection timer_;
  std::chrono::steady_clock::time_point first_;
  std::chrono::steady_clock::time_point last_;
  bool pending_ = false;
  bool overflowed_ = false;
  std::vector<Uevent> events_;
};

}  // namespace kelvari
