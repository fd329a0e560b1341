#include "format/format_job.hpp"

#include <glib.h>

#include <optional>
#include <system_error>
#include <thread>

namespace kelvari {

// Touched on the interface thread only; the worker and the queued deliveries merely keep it
// alive.
struct FormatJob::State {
  ProgressSlot on_progress;
  DoneSlot on_done;
  bool running = true;
};

namespace {

struct Delivery {
  std::shared_ptr<FormatJob::State> state;
  std::optional<FormatProgress> progress;
  std::optional<FormatOutcome> outcome;
};

gboolean deliver(gpointer data) {
  auto& delivery = *static_cast<Delivery*>(data);
  FormatJob::State& state = *delivery.state;
  // The callbacks are copied or moved out first: one of them may destroy the job, and with it
  // empty the state's slots, while it runs.
  if (delivery.progress) {
    if (auto slot = state.on_progress) slot(*delivery.progress);
  } else if (delivery.outcome) {
    state.running = false;
    state.on_progress = {};
    if (auto slot = std::move(state.on_done)) slot(*delivery.outcome);
  }
  return G_SOURCE_REMOVE;
}

void release(gpointer data) { delete static_cast<Delivery*>(data); }

// Adding a source to the default main context is safe from any thread, and sources of one
// priority run in the order they were added: the outcome comes after every progress report.
void post(Delivery* delivery) { g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, deliver, delivery, release); }

}  // namespace

FormatJob::FormatJob(const FormatChoices& choices, ProgressSlot on_progress, DoneSlot on_done)
    : state_(std::make_shared<State>()) {
  state_->on_progress = std::move(on_progress);
  state_->on_done = std::move(on_done);
  try {
    std::thread([state = state_, choices] {
      FormatOutcome outcome = run_format_pipeline(choices, [&state](const FormatProgress& progress) {
        post(new Delivery{state, progress, std::nullopt});
      });
      post(new Delivery{state, std::nullopt, std::move(outcome)});
    }).detach();
  } catch (const std::system_error&) {
    // No thread: the format ends at once, as one that could not start.
    post(new Delivery{state_, std::nullopt, FormatOutcome{}});
  }
}

FormatJob::~FormatJob() {
  state_->on_progress = {};
  state_->on_done = {};
}

bool FormatJob::running() const { return state_->running; }

}  // namespace kelvari
