// The interface side of the drive actions: Apply, Unmount, Mount Now, Remove Entry and Safely
// Remove. Each runs its work as a job that keeps the main window open until it is done, asks
// first where it removes something, and shows its result over parent in the one result window,
// with the record of every step under its Details. on_done then gets the result on the interface
// thread (to rebuild the drive list); nothing is called once parent is gone. The result of an
// action that changed /etc/fstab also offers next, when given (the boot check).
#pragma once

#include <gtkmm/window.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/jobs.hpp"
#include "mount/mount_now.hpp"
#include "mount/mounting.hpp"
#include "mount/remove_entry.hpp"
#include "mount/safe_removal.hpp"
#include "mount/unmount.hpp"
#include "ui/result_window.hpp"

namespace kelvari {

// Whether each result changed /etc/fstab: a line appended, or lines removed.
bool changed_fstab(const ApplyResult& result);
bool changed_fstab(const UnmountOutcome& outcome);
bool changed_fstab(const RemoveEntryResult& result);

// Mounts the ticked rows (copies of them) with their fstab entries; on_progress hears how the
// installation of a row's tools goes. A row refused before it was mounted gets an alert of its
// own, and so does an Apply with nothing ticked, which runs nothing.
void run_apply(Gtk::Window& parent, JobLayer& jobs, const std::vector<MountRequest>& requests,
               std::function<void(const ApplyProgress&)> on_progress, std::function<void(const ApplyResult&)> on_done,
               std::optional<ResultAction> next = std::nullopt);

// Unmounts the device, dropping its fstab lines when asked, once the user has confirmed in the
// unmount window.
void run_unmount(Gtk::Window& parent, JobLayer& jobs, const std::string& device, bool remove_from_fstab,
                 std::function<void(const UnmountOutcome&)> on_done = {}, std::optional<ResultAction> next = std::nullopt);

// Mounts the device through its own fstab line and shows what happened (with what mount said).
void run_mount_now(Gtk::Window& parent, JobLayer& jobs, const std::string& device,
                   std::function<void(const MountNowResult&)> on_done = {});

// Reads which lines name the device, asks with those lines ("Abbrechen" / "Cancel" is the
// default, "Entfernen" / "Remove" goes on), removes them and lists the lines that went. When no
// line names it any more, says so instead of asking.
void confirm_remove_entry(Gtk::Window& parent, JobLayer& jobs, const std::string& device,
                          std::function<void(const RemoveEntryResult&)> on_done = {},
                          std::optional<ResultAction> next = std::nullopt);

// Unmounts, flushes and switches off the disk, then says it can be pulled out, or which
// programs hold a mount that stayed.
void run_safe_removal(Gtk::Window& parent, JobLayer& jobs, const std::string& disk,
                      std::function<void(const RemovalResult&)> on_done = {});

}  // namespace kelvari
