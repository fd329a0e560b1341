// Long work off the interface thread. The work runs on a thread of its own; its result comes
// back to the interface thread through the default main context, where on_done runs from an
// idle callback. The worker never touches on_done: it is kept, called and destroyed on the
// interface thread alone, so it may hold widgets or a slot tracked by one.
#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace kelvari {

// Runs deliver on the interface thread, from an idle callback on the default main context
// (default idle priority); callable from any thread. Callbacks posted one after another run in
// that order, so a worker's last report can follow its progress reports.
void post_to_interface(std::function<void()> deliver);

namespace detail {
// Runs work on a detached thread, then deliver on the default main context (default idle
// priority). When no thread can be started, deliver runs there without the work.
void start_worker(std::function<void()> work, std::function<void()> deliver);
}  // namespace detail

// on_done receives what work returned, or if_not_started when no thread could be started.
// To have the answer dropped once its receiver is gone, pass a lambda that calls a
// sigc::slot made with sigc::track_object.
template <typename Result>
void run_in_worker(std::function<Result()> work, std::function<void(Result)> on_done, Result if_not_started) {
  auto result = std::make_shared<Result>(std::move(if_not_started));
  detail::start_worker([work = std::move(work), result] { *result = work(); },
                       [on_done = std::move(on_done), result] {
                         if (on_done) on_done(std::move(*result));
                       });
}

}  // namespace kelvari
