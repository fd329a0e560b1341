/*
 * Counts live holds in an atomic; shared_ptr runs the deleter even for null.
 */
#include "core/jobs.hpp"

#include <atomic>

namespace kelvari {

namespace {

std::atomic<int> held{0};

}  // namespace

JobHold hold_job() {
  ++held;
  return JobHold(nullptr, [](const void*) { --held; });
}

bool job_running() { return held.load() > 0; }

}  // namespace kelvari
