#include "inventory/uevent_monitor.hpp"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kelvari {

namespace {

// The multicast group of the kernel's own messages; udevd sends its processed copies to group 2.
constexpr unsigned kernel_group = 1;

}  // namespace

std::optional<Uevent> parse_uevent(std::string_view message) {
  // The header is "ACTION@DEVPATH"; udevd's messages begin with "libudev" instead.
  const auto header_end = message.find('\0');
  const std::string_view header = message.substr(0, header_end);
  if (header.find('@') == std::string_view::npos || header_end == std::string_view::npos) return std::nullopt;
  Uevent event;
  std::size_t start = header_end + 1;
  while (start < message.size()) {
    auto end = message.find('\0', start);
    if (end == std::string_view::npos) end = message.size();
    const std::string_view field = message.substr(start, end - start);
    start = end + 1;
    const auto equals = field.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = field.substr(0, equals);
    const std::string value(field.substr(equals + 1));
    if (key == "ACTION") event.action = value;
    else if (key == "SUBSYSTEM") event.subsystem = value;
    else if (key == "DEVNAME") event.devname = value;
    else if (key == "DEVTYPE") event.devtype = value;
  }
  if (event.action.empty()) return std::nullopt;
  return event;
}

bool changes_block_devices(const Uevent& event) {
  if (event.subsystem != "block") return false;
  // A loop device's node stays when it is attached or detached: the kernel says "change".
  return event.action == "add" || event.action == "remove" || event.action == "change" || event.action == "move";
}

UeventMonitor::UeventMonitor(Handler on_settled, std::chrono::milliseconds quiet, std::chrono::milliseconds longest)
    : on_settled_(std::move(on_settled)), quiet_(quiet), longest_(std::max(quiet, longest)) {
  const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
  if (fd < 0) return;
  // Room for the burst of a many-partition disk or a script attaching many loop devices while
  // the interface thread is busy; past it the kernel drops events and says so (ENOBUFS).
  const int size = 1 << 20;
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = kernel_group;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return;
  }
  socket_ = fd;
  watch_ = Glib::signal_io().connect(sigc::mem_fun(*this, &UeventMonitor::on_readable), socket_,
                                     Glib::IOCondition::IO_IN | Glib::IOCondition::IO_ERR);
}

UeventMonitor::~UeventMonitor() {
  watch_.disconnect();
  timer_.disconnect();
  if (socket_ >= 0) ::close(socket_);
}

bool UeventMonitor::on_readable(Glib::IOCondition) {
  char buffer[8192];
  for (;;) {
    sockaddr_nl sender{};
    iovec part{buffer, sizeof buffer};
    msghdr message{};
    message.msg_name = &sender;
    message.msg_namelen = sizeof sender;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    const ssize_t got = ::recvmsg(socket_, &message, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOBUFS) {
        overflowed_ = true;
        note(std::nullopt);
        continue;
      }
      if (errno == EAGAIN || errno == EWOULDBLOCK) return true;  // all read
      // Any other error would come back at once: stop listening rather than spin.
      ::close(socket_);
      socket_ = -1;
      return false;
    }
    // Only the kernel (port 0) speaks for the hardware; any other sender is ignored.
    if (sender.nl_pid != 0 || (message.msg_flags & MSG_TRUNC)) continue;
    auto event = parse_uevent(std::string_view(buffer, static_cast<std::size_t>(got)));
    if (event && changes_block_devices(*event)) note(std::move(event));
  }
}

void UeventMonitor::note(std::optional<Uevent> event) {
  const auto now = std::chrono::steady_clock::now();
  if (event) events_.push_back(std::move(*event));
  last_ = now;
  if (pending_) return;
  pending_ = true;
  first_ = now;
  timer_ = Glib::signal_timeout().connect(sigc::mem_fun(*this, &UeventMonitor::on_settled),
                                          static_cast<unsigned>(quiet_.count()));
}

bool UeventMonitor::on_settled() {
  const auto now = std::chrono::steady_clock::now();
  const auto due = std::min(last_ + quiet_, first_ + longest_);
  if (now < due) {
    // More came during the quiet spell: wait for the rest of it, then look again.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now);
    timer_ = Glib::signal_timeout().connect(sigc::mem_fun(*this, &UeventMonitor::on_settled),
                                            static_cast<unsigned>(std::max<long>(1, wait.count())));
    return false;
  }
  pending_ = false;
  std::vector<Uevent> events;
  events.swap(events_);
  if (overflowed_) events.clear();
  overflowed_ = false;
  on_settled_(events);
  return false;
}

}  // namespace kelvari
