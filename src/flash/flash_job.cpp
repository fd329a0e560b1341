// The writing job's commands, its worker thread and the hand-back of its status.
#include "flash/flash_job.hpp"

#include <glib.h>

#include <atomic>
#include <system_error>
#include <thread>

#include "app/devices.hpp"
#include "app/main_window.hpp"

namespace kelvari {

Command umount_target_command(const std::string& target) {
  return Command("umount").glob(target, "*").discard_stderr();
}

Command dd_with_progress_command(const std::string& image, const std::string& target) {
  return Command("dd")
      .arg("if=" + image)
      .arg("of=" + target)
      .arg("bs=4M")
      .arg("status=progress")
      .arg("conv=fsync")
      .join_stderr();
}

Command dd_plain_command(const std::string& image, const std::string& target) {
  return Command("dd").arg("if=" + image).arg("of=" + target).arg("bs=4M").arg("conv=fsync");
}

Command sync_command() { return Command("sync"); }

int run_flash_job(const std::string& image, const std::string& target,
                  const std::function<int(const Command&)>& run_command) {
  run_command(umount_target_command(target));
  run_command(wipefs_target_command(target));
  int status = run_command(dd_with_progress_command(image, target));
  // An older dd rejects status=progress; any failure of the first write starts it again plainly.
  if (status != 0) status = run_command(dd_plain_command(image, target));
  run_command(sync_command());
  return status;
}

namespace {

// What travels from the interface thread to the worker and back. The worker only stores the
// status and passes the hand-off on; `window` is read and cleared on the interface thread
// alone. The window's destroy notification clears it, so a write that ends after the main
// window went away touches nothing.
struct Handoff : sigc::notifiable {
  KelvariWindow* window = nullptr;
  std::atomic<int> status{-1};
};

void forget_window(sigc::notifiable* data) { static_cast<Handoff*>(data)->window = nullptr; }

gboolean deliver(gpointer data) {
  auto* handoff = static_cast<Handoff*>(data);
  // Read first, window or not: this pairs with the worker's store and orders everything the
  // worker did before the hand-off is freed.
  const int status = handoff->status.load(std::memory_order_acquire);
  if (KelvariWindow* window = handoff->window) {
    window->remove_destroy_notify_callback(handoff);
    handoff->window = nullptr;
    finish_flashing(*window, status);
  }
  return G_SOURCE_REMOVE;
}

void release(gpointer data) { delete static_cast<Handoff*>(data); }

void post(Handoff* handoff) { g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, deliver, handoff, release); }

}  // namespace

void launch_flash_job(KelvariWindow& window, const std::string& image, const std::string& target) {
  auto* handoff = new Handoff;
  handoff->window = &window;
  window.add_destroy_notify_callback(handoff, forget_window);
  try {
    std::thread([handoff, image, target] {
      // lsblk names a device-mapper disk by its mapper name, which is no node under /dev: dd
      // would create a regular file there, in memory, and report success. Only a block device
      // is written to.
      const int status = is_block_device(target) ? run_flash_job(image, target) : 1;
      handoff->status.store(status, std::memory_order_release);
      // Adding a source to the default main context is safe from any thread.
      post(handoff);
    }).detach();
  } catch (const std::system_error&) {
    // No thread could be started: the write ends at once as a failed one, so the progress
    // window does not stay open for ever.
    post(handoff);
  }
}

}  // namespace kelvari
