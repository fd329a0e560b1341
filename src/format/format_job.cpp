#include "format/format_job.hpp"

#include "core/jobs.hpp"

namespace kelvari {

// Touched on the interface thread only, where the job layer keeps, calls and destroys the slots
// that hold it; the worker never sees it.
struct FormatJob::State {
  ProgressSlot on_progress;
  DoneSlot on_done;
  bool running = true;
};

FormatJob::FormatJob(JobLayer& jobs, const FormatChoices& choices, ProgressSlot on_progress, DoneSlot on_done)
    : jobs_(jobs), state_(std::make_shared<State>()) {
  state_->on_progress = std::move(on_progress);
  state_->on_done = std::move(on_done);
  const std::shared_ptr<State> state = state_;
  // The slots are copied or moved out before they run: one of them may destroy the job, and
  // with it empty the state's slots, while it runs.
  job_ = jobs.run<FormatOutcome, FormatProgress>(
      [choices](const JobContext& context, const Publish<FormatProgress>& publish) {
        return run_format_pipeline(
            choices, [&publish](const FormatProgress& progress) { publish(progress); }, context.stop());
      },
      [state](const FormatProgress& progress) {
        if (auto slot = state->on_progress) slot(progress);
      },
      [state](FormatOutcome outcome) {
        state->running = false;
        state->on_progress = {};
        DoneSlot slot;
        slot.swap(state->on_done);
        if (slot) slot(outcome);
      },
      // No thread could be started: the format ends at once, as one that could not start.
      FormatOutcome{}, JobLayer::Hold::keep_open);
}

FormatJob::~FormatJob() {
  state_->on_progress = {};
  state_->on_done = {};
}

bool FormatJob::running() const { return state_->running; }

void FormatJob::cancel() {
  if (state_->running) jobs_.stop(job_);
}

}  // namespace kelvari
