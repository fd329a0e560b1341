#include "core/worker.hpp"

#include <glib.h>

#include <system_error>
#include <thread>

namespace kelvari {

namespace {

gboolean deliver_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void release(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// Adding a source to the default main context is safe from any thread; the lock it takes
// orders everything the worker did before the interface thread reads the result. Sources of
// one priority are dispatched in the order they were added.
void post(std::function<void()>* deliver) { g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, deliver_once, deliver, release); }

}  // namespace

void post_to_interface(std::function<void()> deliver) { post(new std::function<void()>(std::move(deliver))); }

namespace detail {

void start_worker(std::function<void()> work, std::function<void()> deliver) {
  auto* handed_back = new std::function<void()>(std::move(deliver));
  try {
    std::thread([work = std::move(work), handed_back] {
      work();
      post(handed_back);
    }).detach();
  } catch (const std::system_error&) {
    post(handed_back);
  }
}

}  // namespace detail

}  // namespace kelvari
