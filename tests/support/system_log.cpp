/*
 * Covers /dev, inside the private mount namespace, with a tmpfs filled from the existing one and a
 * datagram socket bound at its log entry. The tmpfs is filled at its scratch directory and shown
 * over /dev last, so that the copying still reads the original entries. Datagrams wait in the
 * socket until messages() drains them through receive(), which adds one element to each of two
 * parallel vectors. tags() reads nothing new itself, so messages() has to be called first.
 */
#include "support/system_log.hpp"

#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "support/environment.hpp"

namespace kelvari::test {

namespace fs = std::filesystem;

SystemLog::SystemLog() {
  if (!in_private_mount_namespace()) throw std::runtime_error("refusing to mount on /dev outside a private namespace");
  dir_ = make_scratch_dir("dev");
  if (mount("tmpfs", dir_.c_str(), "tmpfs", 0, "mode=0755,size=1m") != 0)
    throw std::runtime_error("cannot mount a tmpfs for /dev: " + std::string(std::strerror(errno)));
  for (const auto& entry : fs::directory_iterator("/dev")) {
    const fs::path into = fs::path(dir_) / entry.path().filename();
    const auto type = entry.symlink_status().type();
    if (type == fs::file_type::symlink) {
      fs::create_symlink(fs::read_symlink(entry.path()), into);
      continue;
    }
    // A device node is made anew, not bound: a node that is a mount point would be what
    // "umount /dev/loop0" takes away, instead of the device's own mount.
    struct stat node {};
    // If mknod() is refused, the node falls through to the bind mount below.
    if ((type == fs::file_type::block || type == fs::file_type::character) && ::lstat(entry.path().c_str(), &node) == 0 &&
        ::mknod(into.c_str(), node.st_mode, node.st_rdev) == 0)
      continue;
    // A bind mount needs a target of the same kind: a directory for a directory, a file for
    // anything else.
    if (type == fs::file_type::directory) fs::create_directory(into);
    else write_file(into.string(), "");
    mount(entry.path().c_str(), into.c_str(), nullptr, MS_BIND | MS_REC, nullptr);
  }
  // Non-blocking, so that receive() returns once the queue is empty instead of hanging.
  socket_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = dir_ + "/log";
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("cannot make the socket " + path);
  // MS_REC carries the entries' own bind mounts along; without it they would show as the empty
  // files and directories made as their targets.
  if (mount(dir_.c_str(), "/dev", nullptr, MS_BIND | MS_REC, nullptr) != 0)
    throw std::runtime_error("cannot show the test's /dev: " + std::string(std::strerror(errno)));
}

SystemLog::~SystemLog() {
  // MNT_DETACH lets the mounts go even while something still has a file open in them.
  umount2("/dev", MNT_DETACH);
  umount2(dir_.c_str(), MNT_DETACH);
  if (socket_ >= 0) ::close(socket_);
}

void SystemLog::receive() {
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::recv(socket_, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    // "<13>Jan  3 17:40:12 kelvari[123]: message"
    std::string line(buffer, static_cast<std::size_t>(got));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\0')) line.pop_back();
    // The first ": " ends the tag, as the colons in the time have no space after them. From
    // "<13>Jan  3 17:40:12 kelvari[123]: disk: full" come the tag "kelvari" and the message "disk:
    // full". A line without ": " is kept whole, with an empty tag.
    const auto tag_end = line.find(": ");
    const auto time_end = line.rfind(' ', tag_end);
    std::string tag = tag_end == std::string::npos ? "" : line.substr(time_end + 1, tag_end - time_end - 1);
    tag = tag.substr(0, tag.find('['));
    tags_.push_back(tag);
    messages_.push_back(tag_end == std::string::npos ? line : line.substr(tag_end + 2));
  }
}

// Returns everything received since construction, not just what is new. When the wait runs out the
// list is shorter than at_least and no error is raised, so the caller checks the size. With
// at_least 0 the socket is drained once, without waiting.
std::vector<std::string> SystemLog::messages(std::size_t at_least, std::chrono::milliseconds wait) {
  const auto give_up = std::chrono::steady_clock::now() + wait;
  receive();
  while (messages_.size() < at_least && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    receive();
  }
  return messages_;
}

}  // namespace kelvari::test
