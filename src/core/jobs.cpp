#include "core/jobs.hpp"

#include <glib.h>

#include <cerrno>
#include <system_error>

namespace kelvari {

namespace {

struct Posted {
  std::shared_ptr<std::atomic<bool>> alive;
  std::function<void()> run;
};

gboolean run_posted(gpointer data) {
  auto* posted = static_cast<Posted*>(data);
  if (posted->alive->load()) posted->run();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<Posted*>(data); }

// Adding a source to the default main context is safe from any thread; the lock it takes orders
// everything the job did before the interface thread reads the result. Sources of one priority
// are dispatched in the order they were added, so a job's messages come before its result.
void post_to(std::shared_ptr<std::atomic<bool>> alive, std::function<void()> run) {
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, run_posted, new Posted{std::move(alive), std::move(run)}, free_posted);
}

}  // namespace

std::string no_thread_reason() { return std::system_category().message(EAGAIN); }

void JobContext::post(std::function<void()> message) const { post_to(alive_, std::move(message)); }

struct JobLayer::Entry {
  std::uint64_t id = 0;
  std::jthread thread;
};

JobLayer::JobLayer() : alive_(std::make_shared<std::atomic<bool>>(true)), held_(std::make_shared<std::atomic<int>>(0)) {}

JobLayer::~JobLayer() {
  alive_->store(false);
  for (auto& entry : entries_) entry->thread.request_stop();
  // jthread joins as it goes.
  entries_.clear();
}

std::size_t JobLayer::running() const { return entries_.size(); }

void JobLayer::stop_all() {
  for (auto& entry : entries_) entry->thread.request_stop();
}

void JobLayer::stop(std::uint64_t job) {
  for (auto& entry : entries_)
    if (entry->id == job) entry->thread.request_stop();
}

std::uint64_t JobLayer::start(std::function<void(const JobContext&)> work, std::function<void()> deliver, Hold hold) {
  const std::uint64_t id = ++next_id_;
  auto entry = std::make_unique<Entry>();
  entry->id = id;
  auto held = hold == Hold::keep_open ? held_ : nullptr;
  if (held) ++*held;
  auto handed_back = std::make_shared<std::function<void()>>(std::move(deliver));
  // Runs on the interface thread once the work is done: the result, then the thread's end.
  auto finish = [this, id, handed_back] {
    (*handed_back)();
    *handed_back = nullptr;
    reap(id);
  };
  try {
    entry->thread = std::jthread([work = std::move(work), finish, alive = alive_, held](std::stop_token stop) mutable {
      work(JobContext(stop, alive));
      work = nullptr;
      // The work is done: the end of the program would cut nothing off any more.
      if (held) --*held;
      // Once the layer is gone nothing is delivered.
      post_to(alive, std::move(finish));
    });
  } catch (const std::system_error&) {
    if (held) --*held;
    post_to(alive_, [handed_back] { (*handed_back)(); });
    return id;
  }
  entries_.push_back(std::move(entry));
  return id;
}

void JobLayer::reap(std::uint64_t id) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if ((*it)->id != id) continue;
    // The thread has posted its end and returns now: the join is at once.
    entries_.erase(it);
    return;
  }
}

}  // namespace kelvari
