#include "mount/drive_actions.hpp"

#include <sigc++/adaptors/track_obj.h>
#include <sigc++/functors/slot.h>

#include "ui/alert.hpp"
#include "ui/confirm.hpp"

namespace kelvari {

namespace {

// A callback that does nothing once parent is gone.
template <typename Result, typename Function>
std::function<void(Result)> while_alive(Gtk::Window& parent, Function function) {
  sigc::slot<void(Result)> slot = sigc::track_object(std::move(function), parent);
  return [slot](Result result) { slot(std::move(result)); };
}

struct Lines {
  DeviceNames names;
  std::vector<std::string> lines;
};

}  // namespace

void run_mount_now(Gtk::Window& parent, JobLayer& jobs, const std::string& device,
                   std::function<void(const MountNowResult&)> on_done) {
  MountNowResult if_not_started;
  if_not_started.status = MountNowStatus::mount_failed;
  jobs.run<MountNowResult>(
      [device](const JobContext&) { return mount_now(device, read_device_names(device)); },
      while_alive<MountNowResult>(parent,
                                  [&parent, device, on_done](MountNowResult result) {
                                    if (on_done) on_done(result);
                                    show_alert(parent, mount_now_heading(result), mount_now_detail(device, result));
                                  }),
      std::move(if_not_started), JobLayer::Hold::keep_open);
}

void confirm_remove_entry(Gtk::Window& parent, JobLayer& jobs, const std::string& device,
                          std::function<void(const RemoveEntryResult&)> on_done) {
  auto remove = [&parent, &jobs, device, on_done](const DeviceNames& names) {
    jobs.run<RemoveEntryResult>(
        [names](const JobContext&) { return remove_entry(names); },
        while_alive<RemoveEntryResult>(parent,
                                       [&parent, device, on_done](RemoveEntryResult result) {
                                         if (on_done) on_done(result);
                                         show_alert(parent, remove_entry_heading(result),
                                                    remove_entry_detail(device, result));
                                       }),
        RemoveEntryResult{}, JobLayer::Hold::keep_open);
  };
  // Reading the device's names may wait on a slow drive: off the interface thread too.
  jobs.run<Lines>(
      [device](const JobContext&) {
        Lines found;
        found.names = read_device_names(device);
        found.lines = entry_lines(found.names);
        return found;
      },
      while_alive<Lines>(parent,
                         [&parent, device, remove](Lines found) {
                           if (found.lines.empty()) {
                             RemoveEntryResult nothing;
                             nothing.ok = true;
                             show_alert(parent, remove_entry_heading(nothing), remove_entry_detail(device, nothing));
                             return;
                           }
                           const EntryQuestion question = remove_entry_question(device, found.lines);
                           confirm_destructive(parent, {question.heading, question.detail, question.confirm},
                                               sigc::track_object([remove, names = found.names] { remove(names); }, parent));
                         }),
      Lines{});
}

void run_safe_removal(Gtk::Window& parent, JobLayer& jobs, const std::string& disk,
                      std::function<void(const RemovalResult&)> on_done) {
  RemovalResult if_not_started;
  if_not_started.status = RemovalStatus::unmount_failed;
  jobs.run<RemovalResult>(
      [disk](const JobContext&) { return safely_remove(disk); },
      while_alive<RemovalResult>(parent,
                                 [&parent, disk, on_done](RemovalResult result) {
                                   if (on_done) on_done(result);
                                   show_alert(parent, safe_removal_heading(result), safe_removal_detail(disk, result));
                                 }),
      std::move(if_not_started), JobLayer::Hold::keep_open);
}

}  // namespace kelvari
