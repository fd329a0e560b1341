// One running Kelvari per machine. Two windows would each rewrite /etc/fstab from what they
// read, and the toolkit's own uniqueness needs a session bus, which pkexec does not pass on.
// So the first start holds an exclusive lock on a file under /run and listens on a socket
// beside it; a later start finds the lock taken, asks the first through the socket to raise its
// window, and ends. Only root may ask: the socket is root's alone, and the first start also
// checks who is asking.
#pragma once

#include <string>

namespace kelvari {

inline constexpr const char* instance_lock_path = "/run/kelvari.lock";
inline constexpr const char* instance_socket_path = "/run/kelvari.socket";

class SingleInstance {
 public:
  enum class Start {
    first,              // this process holds the lock; listen_fd() takes requests
    raised_other,       // another instance runs and has raised its window
    other_not_answering,// another instance holds the lock but did not answer in time
    unguarded,          // the lock file could not be opened; run without the guard
  };

  // Takes the lock, or asks its holder to raise its window. A socket left behind by a killed
  // instance (the kernel drops its lock with it) is replaced.
  explicit SingleInstance(const std::string& lock_path = instance_lock_path,
                          const std::string& socket_path = instance_socket_path);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  Start start() const { return start_; }
  // The listening socket of the first instance (non-blocking), -1 otherwise. Readable when
  // someone asks.
  int listen_fd() const { return listen_fd_; }
  // Takes one waiting request. True when root asked to raise the window (the asker has been
  // told yes); false for anyone else and for anything else.
  bool take_request();
  // The same in two halves: the connection taken at once (-1 when none is waiting), and its
  // request read and answered, which waits for the asker (up to a second) and may run on any
  // thread. answer_request closes fd.
  int accept_request();
  static bool answer_request(int fd);

 private:
  bool listen_on_socket();

  std::string socket_path_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  Start start_ = Start::unguarded;
};

// Asks the instance listening at socket_path to raise its window; true once it said yes.
bool ask_to_raise(const std::string& socket_path = instance_socket_path);

}  // namespace kelvari
