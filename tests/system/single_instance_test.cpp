// One running instance: a later start asks the first to raise its window and ends; the socket
// of a killed instance is replaced; only root is listened to. Each test has its own lock and
// socket in the scratch directory, so it meets no running program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>

#include "core/single_instance.hpp"
#include "support/environment.hpp"

namespace kelvari::test {
namespace {

using Start = SingleInstance::Start;

struct Paths {
  std::string lock, socket;
};

Paths fresh_paths() {
  const std::string dir = make_scratch_dir("instance");
  return {dir + "/lock", dir + "/socket"};
}

// Takes the requests that reach `first` until done() says the asking side has finished; returns
// how many of them were requests to raise the window.
int answer_until(SingleInstance& first, const std::function<bool()>& done) {
  int raises = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done() && std::chrono::steady_clock::now() < give_up) {
    pollfd waiting{first.listen_fd(), POLLIN, 0};
    if (poll(&waiting, 1, 50) > 0 && first.take_request()) ++raises;
  }
  return raises;
}

// Starts a second instance on another thread while the first answers; its start and how many
// times the first was asked to raise.
std::pair<Start, int> second_start(SingleInstance& first, const Paths& paths) {
  auto second = std::async(std::launch::async, [&] { return SingleInstance(paths.lock, paths.socket).start(); });
  const int raises = answer_until(first, [&] { return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  return {second.get(), raises};
}

// Runs body in a child process and returns its exit status, answering `first` meanwhile.
int child_status(SingleInstance& first, int& raises, const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = -1;
  raises = answer_until(first, [&] { return waitpid(child, &status, WNOHANG) == child; });
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

TEST(SingleInstance, SecondStartRaisesTheFirstAndEnds) {
  KELVARI_REQUIRE_ROOT();
  const Paths paths = fresh_paths();
  {
    SingleInstance first(paths.lock, paths.socket);
    ASSERT_EQ(first.start(), Start::first);
    ASSERT_GE(first.listen_fd(), 0);
    struct stat socket_status {};
    ASSERT_EQ(lstat(paths.socket.c_str(), &socket_status), 0);
    EXPECT_TRUE(S_ISSOCK(socket_status.st_mode));
    EXPECT_EQ(socket_status.st_mode & 07777, 0600u);
    for (int start = 0; start < 2; ++start) {
      const auto [second, raises] = second_start(first, paths);
      EXPECT_EQ(second, Start::raised_other);
      EXPECT_EQ(raises, 1);
    }
  }
  // Once the first has ended, the next start is the first again.
  EXPECT_FALSE(file_exists(paths.socket));
  SingleInstance next(paths.lock, paths.socket);
  EXPECT_EQ(next.start(), Start::first);
}

TEST(SingleInstance, SocketOfAKilledInstanceIsReplaced) {
  KELVARI_REQUIRE_ROOT();
  const Paths paths = fresh_paths();
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  std::fflush(nullptr);
  const pid_t killed = fork();
  if (killed == 0) {
    SingleInstance first(paths.lock, paths.socket);
    const char started = first.start() == Start::first ? 'y' : 'n';
    if (write(ready[1], &started, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char started = 0;
  ASSERT_EQ(read(ready[0], &started, 1), 1);
  close(ready[0]);
  EXPECT_EQ(started, 'y');
  kill(killed, SIGKILL);
  waitpid(killed, nullptr, 0);
  ASSERT_TRUE(file_exists(paths.socket)) << "a killed instance leaves its socket";

  SingleInstance first(paths.lock, paths.socket);
  ASSERT_EQ(first.start(), Start::first);
  const auto [second, raises] = second_start(first, paths);
  EXPECT_EQ(second, Start::raised_other);
  EXPECT_EQ(raises, 1);
}

TEST(SingleInstance, OnlyRootIsListenedTo) {
  KELVARI_REQUIRE_ROOT();
  const Paths paths = fresh_paths();
  // Others may pass through the directories, so that only the socket itself keeps them out.
  chmod(scratch_dir().c_str(), 0711);
  chmod(paths.socket.substr(0, paths.socket.rfind('/')).c_str(), 0711);
  SingleInstance first(paths.lock, paths.socket);
  ASSERT_EQ(first.start(), Start::first);
  const auto ask_as_nobody = [&] {
    if (setgid(65534) != 0 || setuid(65534) != 0) return 2;
    return ask_to_raise(paths.socket) ? 0 : 1;
  };
  int raises = -1;
  // The socket is root's alone; and were it open to all, the first instance asks who is asking.
  EXPECT_EQ(child_status(first, raises, ask_as_nobody), 1);
  EXPECT_EQ(raises, 0);
  ASSERT_EQ(chmod(paths.socket.c_str(), 0666), 0);
  EXPECT_EQ(child_status(first, raises, ask_as_nobody), 1);
  EXPECT_EQ(raises, 0);
  // Root still is.
  EXPECT_EQ(child_status(first, raises, [&] { return ask_to_raise(paths.socket) ? 0 : 1; }), 0);
  EXPECT_EQ(raises, 1);
}

TEST(SingleInstance, LockHolderThatNeverAnswersIsReportedAfterAWhile) {
  KELVARI_REQUIRE_ROOT();
  const Paths paths = fresh_paths();
  const int held = open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const auto started = std::chrono::steady_clock::now();
  SingleInstance second(paths.lock, paths.socket);
  EXPECT_EQ(second.start(), Start::other_not_answering);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
  EXPECT_EQ(second.listen_fd(), -1);
  close(held);
}

}  // namespace
}  // namespace kelvari::test
