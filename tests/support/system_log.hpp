// The system log of one test: a datagram socket of the test's own at /dev/log, where syslog(3)
// sends its lines, inside the test's private mount namespace. /dev is shown there as a small
// tmpfs holding the socket, a copy of every device node of the real /dev and a bind mount of
// every other entry, so device nodes that exist when the fixture is made stay usable; nodes the
// kernel makes later do not show up, so a test makes its loop devices first. Undone when the
// fixture goes away.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace kelvari::test {

class SystemLog {
 public:
  SystemLog();
  ~SystemLog();
  SystemLog(const SystemLog&) = delete;
  SystemLog& operator=(const SystemLog&) = delete;

  // The messages received so far, each without syslog's priority, time and tag ("kelvari[PID]: "),
  // waiting up to `wait` until there are at least `at_least` of them.
  std::vector<std::string> messages(std::size_t at_least = 0,
                                    std::chrono::milliseconds wait = std::chrono::seconds(5));
  // The tag of every message received so far, in order ("kelvari").
  std::vector<std::string> tags() const { return tags_; }

 private:
  void receive();
  std::string dir_;
  int socket_ = -1;
  std::vector<std::string> messages_, tags_;
};

}  // namespace kelvari::test
