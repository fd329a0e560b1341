// The lock and the socket of the single running instance.
#include "core/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string_view>
#include <thread>

namespace kelvari {

namespace {

constexpr std::string_view request = "raise\n";
constexpr std::string_view yes = "yes\n";

// How long a later start keeps trying to reach the first one: a first instance that has just
// taken the lock, or is just ending, has no socket for a moment.
constexpr auto reach_time = std::chrono::seconds(5);
// How long it waits for the answer once connected: the first instance answers from its main
// loop, which may be busy for a moment.
constexpr timeval answer_time{10, 0};
// How long the first instance waits for the request of a connected asker.
constexpr timeval request_time{1, 0};

enum class Answer { yes, no, unreachable };

std::optional<sockaddr_un> socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return std::nullopt;
  path.copy(address.sun_path, path.size());
  return address;
}

bool peer_is_root(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.uid == 0;
}

void set_timeout(int fd, const timeval& timeout) {
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

bool send_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t sent = send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// One line of at most 15 bytes, or what came before the peer stopped or the timeout.
std::string receive_line(int fd) {
  std::string line;
  char byte = 0;
  while (line.size() < 16) {
    const ssize_t got = recv(fd, &byte, 1, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    line += byte;
    if (byte == '\n') break;
  }
  return line;
}

Answer ask(const std::string& socket_path) {
  const auto address = socket_address(socket_path);
  if (!address) return Answer::unreachable;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Answer::unreachable;
  Answer answer = Answer::unreachable;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
    // A socket under /run can only be root's; still, a window is raised only on root's word.
    set_timeout(fd, answer_time);
    answer = peer_is_root(fd) && send_all(fd, request) && receive_line(fd) == yes ? Answer::yes : Answer::no;
  }
  close(fd);
  return answer;
}

}  // namespace

SingleInstance::SingleInstance(const std::string& lock_path, const std::string& socket_path)
    : socket_path_(socket_path) {
  // O_CLOEXEC: a tool the program starts and that keeps running (a FUSE mount's daemon) must
  // not keep the lock after the program has ended.
  lock_fd_ = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd_ < 0) return;
  const auto give_up = std::chrono::steady_clock::now() + reach_time;
  for (;;) {
    if (flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) {
      start_ = Start::first;
      listen_on_socket();
      return;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) break;
    const Answer answer = ask(socket_path_);
    if (answer != Answer::unreachable || std::chrono::steady_clock::now() >= give_up) {
      start_ = answer == Answer::yes ? Start::raised_other : Start::other_not_answering;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  close(lock_fd_);
  lock_fd_ = -1;
}

SingleInstance::~SingleInstance() {
  if (listen_fd_ >= 0) {
    // Removed while the lock is still held, so that it is never the socket of a newer instance.
    unlink(socket_path_.c_str());
    close(listen_fd_);
  }
  if (lock_fd_ >= 0) close(lock_fd_);
}

bool SingleInstance::listen_on_socket() {
  const auto address = socket_address(socket_path_);
  if (!address) return false;
  // Whatever is there now is left by an instance that ended without removing it: the lock is
  // ours, and only the lock's holder makes the socket.
  unlink(socket_path_.c_str());
  listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_fd_ < 0) return false;
  if (bind(listen_fd_, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      chmod(socket_path_.c_str(), 0600) != 0 || listen(listen_fd_, 4) != 0) {
    unlink(socket_path_.c_str());
    close(listen_fd_);
    listen_fd_ = -1;
    return false;
  }
  return true;
}

bool SingleInstance::take_request() { return answer_request(accept_request()); }

int SingleInstance::accept_request() {
  if (listen_fd_ < 0) return -1;
  return accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

bool SingleInstance::answer_request(int fd) {
  if (fd < 0) return false;
  bool raise = false;
  if (peer_is_root(fd)) {
    set_timeout(fd, request_time);
    raise = receive_line(fd) == request;
    // An asker that gave up waiting has gone; its request still counts.
    if (raise) send_all(fd, yes);
  }
  close(fd);
  return raise;
}

bool ask_to_raise(const std::string& socket_path) { return ask(socket_path) == Answer::yes; }

}  // namespace kelvari
