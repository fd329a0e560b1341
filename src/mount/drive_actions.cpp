/*
 * Connects the drive actions to the interface: the work runs as a job on JobLayer, and its result
 * comes back to a callback that shows it over parent. The work functions capture copies and touch
 * no widget, while the callbacks are wrapped in while_alive because they hold parent by reference.
 * A job that changes something also gets a ready-made result for the case that it cannot be
 * started, so both cases end in the same callback. That callback calls on_done first, if it is
 * set, and shows the result afterwards. Removing an entry takes two jobs with a question between
 * them.
 */
#include "mount/drive_actions.hpp"

#include <sigc++/adaptors/track_obj.h>
#include <sigc++/functors/slot.h>

#include "inventory/fresh_probe.hpp"
#include "mount/mount_now_texts.hpp"
#include "mount/mounting_texts.hpp"
#include "mount/remove_entry_texts.hpp"
#include "mount/safe_removal_texts.hpp"
#include "mount/unmount_texts.hpp"
#include "ui/alert.hpp"
#include "ui/confirm.hpp"
#include "ui/result_window.hpp"

namespace kelvari {

namespace {

// A callback that does nothing once parent is gone.
template <typename Result, typename Function>
std::function<void(Result)> while_alive(Gtk::Window& parent, Function function) {
  // track_object ties the slot to parent, which empties it when it is destroyed, and calling an
  // empty void slot does nothing. This is what lets the callbacks below capture parent by
  // reference.
  sigc::slot<void(Result)> slot = sigc::track_object(std::move(function), parent);
  return [slot](Result result) { slot(std::move(result)); };
}

ResultWindow::Outcome outcome_of(bool ok) { return ok ? ResultWindow::Outcome::success : ResultWindow::Outcome::failure; }

// What the first job of confirm_remove_entry hands back: the names go on to the removal, the lines
// into the question.
struct Lines {
  DeviceNames names;
  std::vector<std::string> lines;
};

// The further action, for a result that changed /etc/fstab.
std::optional<ResultAction> offered(bool changed, const std::optional<ResultAction>& next) {
  // next may be empty itself, so a changed file alone does not guarantee an offer.
  return changed ? next : std::nullopt;
}

}  // namespace

bool changed_fstab(const ApplyResult& result) {
  // One mounted row is enough: mount_failed followed by mounted gives true, while a result without
  // rows gives false.
  for (const MountOutcome& row : result.rows)
    if (row.status == MountStatus::mounted) return true;
  return false;
}

// Counts what really went, so an unmount that was asked to drop lines but removed none gives
// false.
bool changed_fstab(const UnmountOutcome& outcome) { return outcome.removed_lines > 0; }

// ok alone is not enough, since a result can be ok with no lines, as the one built in
// confirm_remove_entry is.
bool changed_fstab(const RemoveEntryResult& result) { return result.ok && !result.lines.empty(); }

void run_apply(Gtk::Window& parent, JobLayer& jobs, const std::vector<MountRequest>& requests,
               std::function<void(const ApplyProgress&)> on_progress, std::function<void(const ApplyResult&)> on_done,
               std::optional<ResultAction> next) {
  // requests is held as a copy because show usually runs after run_apply has returned, when the
  // caller's vector may be gone.
  const auto show = [&parent, requests, next](const ApplyResult& result) {
    const ApplyReport report = apply_report(requests, result);
    for (const ShownText& refusal : report.refusals) show_alert(parent, refusal.heading, refusal.detail);
    // Without a summary there is no result window, and so neither the log nor the further action
    // is shown.
    if (report.summary)
      show_result(parent, report.summary->heading, report.summary->detail, result.log, outcome_of(!report.failed),
                  offered(changed_fstab(result), next));
  };
  // No job is started here: on_done gets a result without rows, and both calls happen before
  // run_apply returns.
  if (requests.empty()) {
    if (on_done) on_done({});
    show({});
    return;
  }
  // One row for each request: three requests give three mount_failed rows with the same reason.
  // None is mounted, so changed_fstab is false and next is not offered.
  ApplyResult not_started;
  // No row was tried, and each says so.
  not_started.rows.assign(requests.size(), MountOutcome{MountStatus::mount_failed, no_thread_reason(), {}, {}, {}});
  jobs.run<ApplyResult, ApplyProgress>(
      [requests](const JobContext&, const Publish<ApplyProgress>& publish) {
        // This runs in the job, so progress goes through publish instead of calling on_progress
        // directly. publish is captured by reference, so the inner callback must not outlive this
        // work function.
        return mount_partitions(requests, [&publish](InstallProgress progress, const std::string& package) {
          publish({progress, package});
        });
      },
      while_alive<const ApplyProgress&>(parent, [on_progress](const ApplyProgress& progress) {
        if (on_progress) on_progress(progress);
      }),
      while_alive<ApplyResult>(parent,
                               [on_done, show](ApplyResult result) {
                                 // on_done must leave parent alive: while_alive checks it only
                                 // before this callback starts, and show uses it right after.
                                 if (on_done) on_done(result);
                                 show(result);
                               }),
      std::move(not_started), JobLayer::Hold::keep_open);
}

void run_unmount(Gtk::Window& parent, JobLayer& jobs, const std::string& device, bool remove_from_fstab,
                 std::function<void(const UnmountOutcome&)> on_done, std::optional<ResultAction> next) {
  UnmountOutcome not_started;
  not_started.reason = no_thread_reason();
  // umount, the forced one after it and the fstab lock (another Kelvari may hold it for a while)
  // all wait for the system: the window keeps drawing meanwhile.
  jobs.run<UnmountOutcome>(
      [device, remove_from_fstab](const JobContext&) { return unmount_device(device, remove_from_fstab); },
      while_alive<UnmountOutcome>(parent,
                                  [&parent, remove_from_fstab, on_done, next](UnmountOutcome outcome) {
                                    if (on_done) on_done(outcome);
                                    // Success needs both flags: a device that was unmounted while
                                    // fstab_updated is false is shown as a failure. The offer of
                                    // next depends on removed_lines alone.
                                    show_result(parent, unmount_heading(outcome),
                                                unmount_detail(outcome, remove_from_fstab), outcome.log,
                                                outcome_of(outcome.unmounted && outcome.fstab_updated),
                                                offered(changed_fstab(outcome), next));
                                  }),
      std::move(not_started), JobLayer::Hold::keep_open);
}

void run_mount_now(Gtk::Window& parent, JobLayer& jobs, const std::string& device,
                   std::function<void(const MountNowResult&)> on_done) {
  // The status is set explicitly because the callback takes everything but mounted for a failure.
  MountNowResult not_started;
  not_started.status = MountNowStatus::mount_failed;
  not_started.said = no_thread_reason();
  jobs.run<MountNowResult>(
      [device](const JobContext&) { return mount_now(device, read_device_names(device)); },
      while_alive<MountNowResult>(parent,
                                  [&parent, device, on_done](MountNowResult result) {
                                    if (on_done) on_done(result);
                                    show_result(parent, mount_now_heading(result), mount_now_detail(device, result),
                                                result.log, outcome_of(result.status == MountNowStatus::mounted));
                                  }),
      std::move(not_started), JobLayer::Hold::keep_open);
}

void confirm_remove_entry(Gtk::Window& parent, JobLayer& jobs, const std::string& device,
                          std::function<void(const RemoveEntryResult&)> on_done, std::optional<ResultAction> next) {
  // jobs is captured by reference and used once the question is answered, so the JobLayer must
  // live at least that long. The removal gets only the names, not the lines shown in the question,
  // so the lines reported at the end come from its own result.
  auto remove = [&parent, &jobs, device, on_done, next](const DeviceNames& names) {
    jobs.run<RemoveEntryResult>(
        [names](const JobContext&) { return remove_entry(names); },
        while_alive<RemoveEntryResult>(parent,
                                       [&parent, device, on_done, next](RemoveEntryResult result) {
                                         if (on_done) on_done(result);
                                         show_result(parent, remove_entry_heading(result),
                                                     remove_entry_detail(device, result), result.log,
                                                     outcome_of(result.ok), offered(changed_fstab(result), next));
                                       }),
        RemoveEntryResult{}, JobLayer::Hold::keep_open);
  };
  // Reading the device's names may wait on a slow drive: off the interface thread too.
  jobs.run<Lines>(
      [device](const JobContext&) {
        // The names come first because entry_lines searches by them.
        Lines found;
        found.names = read_device_names(device);
        found.lines = entry_lines(found.names);
        return found;
      },
      while_alive<Lines>(parent,
                         [&parent, device, remove](Lines found) {
                           // Nothing to remove: nothing is asked and nothing runs.
                           if (found.lines.empty()) {
                             // An ok result without lines gives the texts for the case that
                             // nothing names the device. on_done is not called on this path.
                             RemoveEntryResult nothing;
                             nothing.ok = true;
                             show_alert(parent, remove_entry_heading(nothing), remove_entry_detail(device, nothing));
                             return;
                           }
                           const EntryQuestion question = remove_entry_question(device, found.lines);
                           // The answer comes later, when found is gone and parent may be too: the
                           // names are therefore copied and the slot is tracked once more.
                           confirm_destructive(parent, {question.heading, question.detail, question.confirm},
                                               sigc::track_object([remove, names = found.names] { remove(names); }, parent));
                         }),
      Lines{});
}

void run_safe_removal(Gtk::Window& parent, JobLayer& jobs, const std::string& disk,
                      std::function<void(const RemovalResult&)> on_done) {
  // Carries the reason in said, where the callback's texts can take it from the result like any
  // other.
  RemovalResult not_started;
  not_started.status = RemovalStatus::unmount_failed;
  not_started.said = no_thread_reason();
  jobs.run<RemovalResult>(
      [disk](const JobContext&) { return safely_remove(disk); },
      while_alive<RemovalResult>(parent,
                                 [&parent, disk, on_done](RemovalResult result) {
                                   if (on_done) on_done(result);
                                   show_result(parent, safe_removal_heading(result), safe_removal_detail(disk, result),
                                               result.log, outcome_of(result.ok()));
                                 }),
      std::move(not_started), JobLayer::Hold::keep_open);
}

}  // namespace kelvari
