// The one job layer. Every piece of device work (a scan, a mount, an unmount, a format, an image
// write, an installation, the reads before them) runs here, on a thread of its own, and hands
// its result back to the interface thread through the default main context. The application
// owns the layer: when it ends, every job still running is asked to stop and waited for, so no
// job ever outlives what it reads, and nothing is delivered to a window that is gone.
//
// Work that must not be cut off halfway (a format, an image write, a mount with its fstab entry)
// is started as `Hold::keep_open`: while such a job runs, the main window is not closed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace kelvari {

// What a job's work is handed: the stop it should look at (and pass to the process runner), and
// a way to send a message to the interface thread while it runs (progress, a line of output).
class JobContext {
 public:
  const std::stop_token& stop() const { return stop_; }
  bool stop_requested() const { return stop_.stop_requested(); }
  // Runs `message` on the interface thread, in the order posted, before the job's result; it is
  // dropped once the layer is gone.
  void post(std::function<void()> message) const;

 private:
  friend class JobLayer;
  JobContext(std::stop_token stop, std::shared_ptr<std::atomic<bool>> alive) : stop_(std::move(stop)), alive_(std::move(alive)) {}
  std::stop_token stop_;
  std::shared_ptr<std::atomic<bool>> alive_;
};

// What a job's work is given to report how far it has come: call it as often as it likes (after
// every block, every line). The interface is shown only the newest report at each turn of its
// main loop, never a queue of old ones, so a job that reports often costs the window one update
// a turn, and one that reports seldom is shown at once. Safe on the job's thread; harmless once
// the job's result is delivered or the layer is gone.
template <typename Progress>
using Publish = std::function<void(Progress)>;

class JobLayer {
 public:
  enum class Hold {
    none,       // may be cut off by the end of the program (a read, a probe)
    keep_open,  // the main window stays open while it runs
  };

  // Must be made on the interface thread.
  JobLayer();
  // Asks every running job to stop and waits for each to end; nothing more is delivered.
  ~JobLayer();
  JobLayer(const JobLayer&) = delete;
  JobLayer& operator=(const JobLayer&) = delete;

  // Runs work on a thread of its own; on_done then receives its result on the interface thread
  // (from an idle callback on the default main context). on_done is kept, called and destroyed
  // on the interface thread only, so it may hold widgets; to drop the answer once its receiver is
  // gone, give a slot made with sigc::track_object. When no thread can be started, on_done
  // receives if_not_started instead.
  // Returns the job's number, for stop().
  template <typename Result>
  std::uint64_t run(std::function<Result(const JobContext&)> work, std::function<void(Result)> on_done,
                    Result if_not_started, Hold hold = Hold::none) {
    auto result = std::make_shared<Result>(std::move(if_not_started));
    return start([work = std::move(work), result](const JobContext& context) { *result = work(context); },
          [on_done = std::move(on_done), result] {
            if (on_done) on_done(std::move(*result));
          },
          hold);
  }

  // The same for work that reports progress: on_progress receives the newest report on the
  // interface thread, always before on_done, and never after it. Kept, called and destroyed on
  // the interface thread only, as on_done.
  template <typename Result, typename Progress>
  std::uint64_t run(std::function<Result(const JobContext&, const Publish<Progress>&)> work,
                    std::function<void(const Progress&)> on_progress, std::function<void(Result)> on_done,
                    Result if_not_started, Hold hold = Hold::none) {
    struct Box {
      std::mutex mutex;
      std::optional<Progress> latest;
      bool due = false;  // a delivery is posted and has not run yet
    };
    auto box = std::make_shared<Box>();
    auto show = std::make_shared<std::function<void(const Progress&)>>(std::move(on_progress));
    std::weak_ptr<std::function<void(const Progress&)>> shown = show;
    return run<Result>(
        [work = std::move(work), box, shown](const JobContext& context) {
          const Publish<Progress> publish = [box, shown, &context](Progress progress) {
            std::lock_guard lock(box->mutex);
            box->latest = std::move(progress);
            if (box->due) return;
            box->due = true;
            // The weak pointer is only read on the interface thread, where the message runs.
            context.post([box, shown] {
              std::optional<Progress> newest;
              {
                std::lock_guard lock(box->mutex);
                newest.swap(box->latest);
                box->due = false;
              }
              if (auto slot = shown.lock(); slot && *slot && newest) (*slot)(*newest);
            });
          };
          return work(context, publish);
        },
        [on_done = std::move(on_done), show](Result result) mutable {
          // Nothing more is shown once the result is there.
          show.reset();
          if (on_done) on_done(std::move(result));
        },
        std::move(if_not_started), hold);
  }

  // Jobs started and not yet delivered (interface thread).
  std::size_t running() const;
  // Any thread: whether the work of a keep_open job runs now. The main window refuses to close
  // while it does; once the work is done, the end of the program cuts nothing off any more.
  bool holding() const { return *held_ > 0; }
  // Asks every running job, or the one with this number, to stop; each still delivers its result.
  void stop_all();
  void stop(std::uint64_t job);

 private:
  struct Entry;
  std::uint64_t start(std::function<void(const JobContext&)> work, std::function<void()> deliver, Hold hold);
  void reap(std::uint64_t id);

  std::shared_ptr<std::atomic<bool>> alive_;
  std::shared_ptr<std::atomic<int>> held_;
  std::list<std::unique_ptr<Entry>> entries_;  // interface thread only
  std::uint64_t next_id_ = 0;
};

// Why a job's work did not run when no thread could be started for it, for its if_not_started
// result: the system's words for EAGAIN, as a failed pthread_create gives it.
std::string no_thread_reason();

}  // namespace kelvari
