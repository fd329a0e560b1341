// The worker threads behind the drive list's probes. A probe (a SMART query) runs a program and
// may take long; the pool runs several of them at once, never more than it
// has workers, and hands each answer back on the interface thread through the default main
// context. The list starts a new round with every rebuild: work of an older round that has not
// started yet is never run, and an answer of an older round that arrives late is dropped, so no
// answer ever reaches a row of a list that has been rebuilt since.
#pragma once

#include <glibmm/dispatcher.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <unordered_map>
#include <utility>

namespace kelvari {

class ProbePool {
 public:
  // One worker per processor, at least two.
  static unsigned default_workers();

  // Must be made on the interface thread (the thread that runs the default main context).
  explicit ProbePool(unsigned workers = default_workers());
  // Work not started yet is dropped and no answer is delivered any more. The work running is
  // asked to stop (a probe's program is ended through its stop token) and waited for.
  ~ProbePool();
  ProbePool(const ProbePool&) = delete;
  ProbePool& operator=(const ProbePool&) = delete;

  unsigned workers() const { return workers_; }

  // Starts a new round and returns its number.
  std::uint64_t new_round();
  std::uint64_t round() const { return round_; }

  // Runs work on a worker thread and then deliver, with work's result, on the interface thread,
  // unless a new round has started in between. keep, when given, receives every result that
  // work produced, also one that came too late for its round (to remember it, not to show it),
  // before deliver. work must touch no widget and no state of the interface thread; it
  // receives nothing but what it captured (copies). deliver and keep stay on the interface
  // thread and are never touched by a worker.
  // The work receives the pool's stop token, to hand to the programs it runs.
  template <typename Result>
  void submit(std::function<Result(const std::stop_token&)> work, std::function<void(Result)> deliver,
              std::function<void(const Result&)> keep = {}) {
    auto result = std::make_shared<Result>();
    std::function<void()> keeper;
    if (keep) keeper = [keep = std::move(keep), result] { keep(*result); };
    submit_job([work = std::move(work), result](const std::stop_token& stop) { *result = work(stop); },
               [deliver = std::move(deliver), result] { deliver(std::move(*result)); }, std::move(keeper));
  }

  // The same for work that runs no program.
  template <typename Result>
  void submit(std::function<Result()> work, std::function<void(Result)> deliver,
              std::function<void(const Result&)> keep = {}) {
    submit<Result>([work = std::move(work)](const std::stop_token&) { return work(); }, std::move(deliver),
                   std::move(keep));
  }

  // Jobs of the current round whose delivery has not begun yet.
  std::size_t pending() const { return deliveries_.size(); }

 private:
  struct Shared;
  void submit_job(std::function<void(const std::stop_token&)> work, std::function<void()> deliver,
                  std::function<void()> keep);
  void deliver_finished();

  unsigned workers_;
  std::uint64_t round_ = 0;
  std::uint64_t next_id_ = 0;
  // Interface thread only.
  std::unordered_map<std::uint64_t, std::function<void()>> deliveries_;
  std::unordered_map<std::uint64_t, std::function<void()>> keepers_;  // of every round still running
  Glib::Dispatcher finished_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace kelvari
