// The interface side of Mount Now, Remove Entry and Safely Remove: each runs its work as a job
// that keeps the main window open until it is done, asks first where it removes something, and
// tells its result in an alert over parent. on_done then gets the result on the interface
// thread (to rebuild the drive list); nothing is called once parent is gone.
#pragma once

#include <gtkmm/window.h>

#include <functional>
#include <string>

#include "core/jobs.hpp"
#include "mount/mount_now.hpp"
#include "mount/safe_removal.hpp"

namespace kelvari {

// Mounts the device through its own fstab line and shows what happened (with what mount said).
void run_mount_now(Gtk::Window& parent, JobLayer& jobs, const std::string& device,
                   std::function<void(const MountNowResult&)> on_done = {});

// Reads which lines name the device, asks with those lines ("Abbrechen" / "Cancel" is the
// default, "Entfernen" / "Remove" goes on), removes them and lists the lines that went. When no
// line names it any more, says so instead of asking.
void confirm_remove_entry(Gtk::Window& parent, JobLayer& jobs, const std::string& device,
                          std::function<void(const RemoveEntryResult&)> on_done = {});

// Unmounts, flushes and switches off the disk, then says it can be pulled out, or which
// programs hold a mount that stayed.
void run_safe_removal(Gtk::Window& parent, JobLayer& jobs, const std::string& disk,
                      std::function<void(const RemovalResult&)> on_done = {});

}  // namespace kelvari
