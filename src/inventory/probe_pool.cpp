#include "inventory/probe_pool.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>

namespace kelvari {

// What the workers share with the interface thread.
struct ProbePool::Shared {
  struct Job {
    std::uint64_t id;
    std::function<void(const std::stop_token&)> work;
  };

  std::mutex mutex;
  std::condition_variable work_ready;
  std::deque<Job> queue;
  std::vector<std::uint64_t> finished;
  Glib::Dispatcher* dispatcher = nullptr;  // null once the pool is gone
  bool stopping = false;
  std::stop_source stop;
  std::vector<std::thread> threads;

  void work_loop() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex);
        work_ready.wait(lock, [this] { return stopping || !queue.empty(); });
        if (stopping) break;
        job = std::move(queue.front());
        queue.pop_front();
      }
      try {
        job.work(stop.get_token());
      } catch (...) {
        // The program's probes fall back to a text instead of throwing; whatever else goes
        // wrong still delivers the default answer rather than ending the process.
      }
      job.work = nullptr;  // what it captured is released here, not on the interface thread
      std::lock_guard lock(mutex);
      finished.push_back(job.id);
      if (dispatcher) dispatcher->emit();
    }
  }
};

unsigned ProbePool::default_workers() { return std::max(2u, std::thread::hardware_concurrency()); }

ProbePool::ProbePool(unsigned workers) : workers_(std::max(1u, workers)), shared_(std::make_shared<Shared>()) {
  finished_.connect(sigc::mem_fun(*this, &ProbePool::deliver_finished));
  shared_->dispatcher = &finished_;
  for (unsigned i = 0; i < workers_; ++i)
    shared_->threads.emplace_back([shared = shared_] { shared->work_loop(); });
}

ProbePool::~ProbePool() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    shared_->dispatcher = nullptr;
    shared_->queue.clear();
    threads = std::move(shared_->threads);
    // smartctl has no time-out of its own: a drive that hangs is ended, not waited for.
    shared_->stop.request_stop();
  }
  shared_->work_ready.notify_all();
  for (auto& thread : threads) thread.join();
}

std::uint64_t ProbePool::new_round() {
  ++round_;
  deliveries_.clear();
  std::deque<Shared::Job> dropped;
  {
    std::lock_guard lock(shared_->mutex);
    dropped.swap(shared_->queue);
  }
  for (const auto& job : dropped) keepers_.erase(job.id);  // never run, nothing to keep
  return round_;
}

void ProbePool::submit_job(std::function<void(const std::stop_token&)> work, std::function<void()> deliver,
                           std::function<void()> keep) {
  const std::uint64_t id = ++next_id_;
  deliveries_.emplace(id, std::move(deliver));
  if (keep) keepers_.emplace(id, std::move(keep));
  {
    std::lock_guard lock(shared_->mutex);
    shared_->queue.push_back({id, std::move(work)});
  }
  shared_->work_ready.notify_one();
}

void ProbePool::deliver_finished() {
  // A few answers per turn of the main loop: answers that come together (after a stall of the
  // machine) must not hold the window for all of their rows at once.
  constexpr std::size_t per_turn = 8;
  std::vector<std::uint64_t> finished;
  {
    std::lock_guard lock(shared_->mutex);
    const auto take = std::min(per_turn, shared_->finished.size());
    finished.assign(shared_->finished.begin(), shared_->finished.begin() + static_cast<long>(take));
    shared_->finished.erase(shared_->finished.begin(), shared_->finished.begin() + static_cast<long>(take));
    if (!shared_->finished.empty() && shared_->dispatcher) shared_->dispatcher->emit();
  }
  for (const auto id : finished) {
    if (const auto keeper = keepers_.find(id); keeper != keepers_.end()) {
      auto keep = std::move(keeper->second);
      keepers_.erase(keeper);
      keep();
    }
    // Looked up one by one: a delivery may start a new round, which drops the rest.
    const auto found = deliveries_.find(id);
    if (found == deliveries_.end()) continue;
    auto deliver = std::move(found->second);
    deliveries_.erase(found);
    deliver();
  }
}

}  // namespace kelvari
