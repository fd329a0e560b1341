// A format on a worker thread of its own: the pipeline runs there, and its progress and its
// outcome come back to the interface thread through the default main context, so the window
// keeps drawing while shred overwrites a large drive for an hour. The worker touches no widget
// and no interface state; only the callbacks do, on the interface thread.
#pragma once

#include <functional>
#include <memory>

#include "core/jobs.hpp"
#include "format/format_pipeline.hpp"

namespace kelvari {

class FormatJob {
 public:
  using ProgressSlot = std::function<void(const FormatProgress&)>;
  using DoneSlot = std::function<void(const FormatOutcome&)>;

  // Starts the pipeline at once with its own copy of the choices. on_progress gets the newest
  // report at each turn of the main loop (a step that begins, a new percentage of shred's);
  // on_done runs once, after the last on_progress. Both run on the thread of the default main
  // context.
  FormatJob(JobLayer& jobs, const FormatChoices& choices, ProgressSlot on_progress, DoneSlot on_done);
  // Drops the callbacks that have not run yet. The work goes on to its end: stopping a format
  // halfway would leave the drive neither as it was nor formatted.
  ~FormatJob();
  FormatJob(const FormatJob&) = delete;
  FormatJob& operator=(const FormatJob&) = delete;

  // Asks the format to stop: honoured while the tools are installed, before anything is erased.
  void cancel();

  // Until on_done has run (interface thread).
  bool running() const;

 private:
  struct State;
  JobLayer& jobs_;
  std::uint64_t job_ = 0;
  std::shared_ptr<State> state_;
};

}  // namespace kelvari
