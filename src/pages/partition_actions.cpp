/*
 * Carries each partition action from the user's choice to its result. The dialog actions go
 * through open(), which waits for the dialog's go signal, then with_identity(), which reads the
 * drive again, then ask(), then run_change(), which runs the change as a job and ends in finish().
 * Deletion has no dialog and reads and asks by itself, but shares the last two steps. asking_
 * covers the reading before a question, and for dialogs the question too; running_ covers the
 * change. Background work gets copies, and the callbacks that bring its answers are tracked to
 * this object's lifetime.
 */
#include "pages/partition_actions.hpp"

#include <type_traits>

#include <sigc++/adaptors/track_obj.h>

#include "inventory/identity.hpp"
#include "pages/new_partition_window.hpp"
#include "pages/new_table_window.hpp"
#include "pages/partition_action_texts.hpp"
#include "pages/restore_drive_window.hpp"
#include "pages/void_layout_window.hpp"
#include "partitions/partition_changes.hpp"
#include "ui/alert.hpp"
#include "ui/confirm.hpp"
#include "ui/result_window.hpp"
#include "ui/retire.hpp"

namespace kelvari {

namespace {

// What a delete's question names besides the drive.
struct DeleteRead {
  DeviceIdentity identity;
  std::vector<std::string> lines;
};

}  // namespace

PartitionActions::PartitionActions(Gtk::Window& parent, JobLayer& jobs, std::function<void()> reread,
                                   std::function<void()> boot_recheck, std::optional<ResultAction> boot_check)
    : parent_(parent),
      jobs_(jobs),
      reread_(std::move(reread)),
      boot_recheck_(std::move(boot_recheck)),
      boot_check_(std::move(boot_check)) {}

PartitionActions::~PartitionActions() = default;

void PartitionActions::relabel() {
  if (dialog_) dialog_->relabel();
  if (progress_) progress_->relabel();
}

Gtk::Window& PartitionActions::question_parent() {
  // A withdrawn dialog may still exist, so its visibility counts too; a question must not hang on
  // a hidden window.
  if (dialog_ && dialog_->get_visible()) return *dialog_;
  return parent_;
}

void PartitionActions::open(std::unique_ptr<PartitionDialog> dialog, std::function<void()> go) {
  if (running_) return;
  // The dialog goes with this object, and its handler with the dialog.
  dialog->signal_go().connect([this, go = std::move(go)] {
    // A second press while the drive is being read or the question is open would start a second
    // chain of reading and asking.
    if (asking_ || running_) return;
    asking_ = true;
    if (dialog_) dialog_->set_waiting(true);
    // From here the chain has to end in with_identity()'s branch for a missing drive or in one of
    // ask()'s two answers, since those clear asking_; a path that ended elsewhere would leave the
    // dialog deaf to further presses.
    go();
  });
  replace_window(dialog_, std::move(dialog));
  dialog_->set_visible(true);
}

void PartitionActions::with_identity(const std::string& drive, std::function<void(const DeviceIdentity&)> then) {
  // The read may finish after this object is gone. track_object empties the slot then, and calling
  // an empty slot does nothing, so the lambda does not run with a dead this.
  sigc::slot<void(const DeviceIdentity&)> read = sigc::track_object(
      [this, drive, then](const DeviceIdentity& identity) {
        if (!identity.present) {
          asking_ = false;
          if (dialog_) withdraw(*dialog_);
          reread_();
          show_alert(parent_, drive_gone_heading(), drive_gone_text(drive));
          return;
        }
        then(identity);
      },
      *this);
  // Reading the drive may wait for a slow one: off the interface thread.
  jobs_.run<DeviceIdentity>([drive](const JobContext&) { return read_device_identity(drive); },
                            [read](DeviceIdentity identity) { read(identity); }, DeviceIdentity{});
}

void PartitionActions::ask(const Confirmation& question, std::function<void()> start) {
  confirm_destructive(question_parent(), question, sigc::track_object(
                                                       [this, start] {
                                                         // Cleared before start(), whose run_change() sets
                                                         // running_ and so takes over the blocking.
                                                         asking_ = false;
                                                         start();
                                                       },
                                                       *this),
                      sigc::track_object(
                          [this] {
                            // Declined: the flag and the dialog's waiting state were both set by
                            // open() and are both undone here.
                            asking_ = false;
                            if (dialog_) dialog_->set_waiting(false);
                          },
                          *this));
}

// Result must be default-constructible, have drive, failure, ok and log, and have a
// partition_result_text() that accepts it. The change runs as a job and so arrives as a function
// holding its own copy of the request; progress and the result come back through tracked slots.
template <typename Result>
void PartitionActions::run_change(PartitionAction action, const std::string& target,
                                  std::function<Result(const Publish<PartitionProgress>&, std::stop_token)> change) {
  if (running_) return;
  running_ = true;
  // The dialog has done its part; the result comes over the main window.
  if (dialog_) withdraw(*dialog_);
  progress_ = std::make_unique<PartitionProgressWindow>(parent_, action, target);
  // job_ is read when the cancel comes, by which time the run below has set it.
  progress_->signal_cancel().connect([this] { jobs_.stop(job_); });
  progress_->set_visible(true);
  // The result for a job that gets no thread: finish() then shows a failure with a reason and
  // releases running_ as it would after a real change.
  Result not_started;
  not_started.drive = target;
  not_started.failure = PartitionFailure{PartitionStep::check, 0, {}, 0, no_thread_reason(), {}};
  sigc::slot<void(const PartitionProgress&)> heard = sigc::track_object(
      [this](const PartitionProgress& progress) {
        // finish() gives the window away, so a late report may find none and is dropped.
        if (progress_) progress_->show_progress(progress);
      },
      *this);
  sigc::slot<void(const Result&)> done =
      sigc::track_object([this, action](const Result& result) { finish(action, result); }, *this);
  job_ = jobs_.run<Result, PartitionProgress>(
      [change](const JobContext& context, const Publish<PartitionProgress>& publish) {
        return change(publish, context.stop());
      },
      [heard](const PartitionProgress& progress) { heard(progress); }, [done](Result result) { done(result); },
      std::move(not_started), JobLayer::Hold::keep_open);
}

template <typename Result>
void PartitionActions::finish(PartitionAction action, const Result& result) {
  // Released first, so that a new action can start while the result is still on screen.
  running_ = false;
  retire(std::move(progress_));
  // Whatever the change did, the list shows the drive as it is now.
  reread_();
  const ResultWindow::Outcome outcome = result.ok ? ResultWindow::Outcome::success : ResultWindow::Outcome::failure;
  // The compile-time test keeps the other result types from needing an fstab_removed field. A
  // missing count is taken as 0 and gets the plain result; with 2 lines removed and a boot_check_
  // set, the result window offers that check as well.
  if constexpr (std::is_same_v<Result, DeletePartitionResult>) {
    // Lines of /etc/fstab went with the partition: would the system still boot?
    if (result.fstab_removed.value_or(0) > 0 && boot_check_) {
      if (boot_recheck_) boot_recheck_();
      show_result(parent_, partition_heading(action, result.ok), partition_result_text(result), result.log, outcome,
                  *boot_check_);
      return;
    }
  }
  show_result(parent_, partition_heading(action, result.ok), partition_result_text(result), result.log, outcome);
}

void PartitionActions::new_partition(const FreeSpaceFacts& space) {
  auto window = std::make_unique<NewPartitionWindow>(parent_, space);
  // The plain pointer stays valid after the move into open() and is used only by the go handler,
  // which the dialog itself holds.
  NewPartitionWindow* shown = window.get();
  open(std::move(window), [this, shown] {
    const std::string node = shown->space().drive.disk.node;
    NewPartitionRequest request;
    request.start = shown->space().range.start;
    request.size = shown->size();
    request.filesystem = shown->filesystem();
    // The label entry keeps its text when no filesystem is chosen, so it is dropped here; a
    // request without a filesystem carries no label.
    request.label = shown->filesystem().empty() ? std::string() : shown->label();
    with_identity(node, [this, node, request](const DeviceIdentity& identity) {
      ask(new_partition_question(drive_named(node, identity), request.size, request.filesystem),
          [this, node, identity, request]() mutable {
            // The identity the question described goes into the request, so create_partition()
            // gets the drive as the user was told it. The lambda is mutable because it fills in
            // its own copy.
            request.drive = {node, identity};
            run_change<NewPartitionResult>(PartitionAction::new_partition, node,
                                           [request](const Publish<PartitionProgress>& publish, std::stop_token stop) {
                                             return create_partition(request, publish, stop);
                                           });
          });
    });
  });
}

void PartitionActions::delete_partition(const RowFacts& row) {
  // Deletion opens no dialog, so it makes its own checks against a second start. A number of 0 or
  // less means the row has no partition to delete.
  if (running_ || asking_ || row.partition_number <= 0) return;
  asking_ = true;
  // Copies, because row is only a reference and the read below answers after this call has
  // returned.
  const std::string drive = row.drive, partition = row.device;
  const int number = row.partition_number;
  sigc::slot<void(const DeleteRead&)> read = sigc::track_object(
      [this, drive, partition, number](const DeleteRead& found) {
        // The question is modal over the main window: no second Delete comes while it is open.
        asking_ = false;
        if (!found.identity.present) {
          reread_();
          show_alert(parent_, drive_gone_heading(), drive_gone_text(drive));
          return;
        }
        const auto start = [this, drive, partition, number, identity = found.identity](bool remove_lines) {
          DeletePartitionRequest request;
          request.drive = {drive, identity};
          request.number = number;
          request.remove_fstab_lines = remove_lines;
          run_change<DeletePartitionResult>(PartitionAction::delete_partition, partition,
                                            [request](const Publish<PartitionProgress>& publish, std::stop_token stop) {
                                              // Qualified, since the bare name would find this
                                              // class's own delete_partition() first.
                                              return kelvari::delete_partition(request, publish, stop);
                                            });
        };
        const Confirmation question = delete_partition_question(partition, drive_named(drive, found.identity), found.lines);
        if (found.lines.empty()) {
          confirm_destructive(parent_, question, sigc::track_object([start] { start(false); }, *this));
          return;
        }
        // With lines that name it, the question offers removing them in the same step.
        confirm_destructive(parent_, question, delete_only_text(), sigc::track_object([start] { start(true); }, *this),
                            sigc::track_object([start] { start(false); }, *this));
      },
      *this);
  jobs_.run<DeleteRead>(
      [drive, partition](const JobContext&) {
        DeleteRead found;
        found.identity = read_device_identity(drive);
        found.lines = fstab_lines_naming(partition);
        return found;
      },
      [read](DeleteRead found) { read(found); }, DeleteRead{});
}

void PartitionActions::new_table(const HeadingFacts& drive) {
  auto window = std::make_unique<NewTableWindow>(parent_, drive);
  NewTableWindow* shown = window.get();
  // Copied out now because drive is a reference and the handler runs after this call has returned.
  const std::string node = drive.disk.node;
  open(std::move(window), [this, shown, node] {
    const TableType type = shown->table();
    with_identity(node, [this, node, type](const DeviceIdentity& identity) {
      ask(new_table_question(drive_named(node, identity), type), [this, node, identity, type] {
        NewTableRequest request;
        request.drive = {node, identity};
        request.type = type;
        run_change<NewTableResult>(PartitionAction::new_table, node,
                                   [request](const Publish<PartitionProgress>& publish, std::stop_token stop) {
                                     return create_partition_table(request, publish, stop);
                                   });
      });
    });
  });
}

void PartitionActions::restore(const HeadingFacts& drive) {
  auto window = std::make_unique<RestoreDriveWindow>(parent_, drive);
  RestoreDriveWindow* shown = window.get();
  const std::string node = drive.disk.node;
  open(std::move(window), [this, shown, node] {
    // The choices are taken when the go comes and travel on as this copy, so what the question
    // names is what restore_drive() receives.
    RestoreRequest request;
    request.type = shown->table();
    request.filesystem = shown->filesystem();
    request.label = shown->label();
    with_identity(node, [this, node, request](const DeviceIdentity& identity) {
      ask(restore_question(drive_named(node, identity), request.type, request.filesystem, request.label),
          [this, node, identity, request]() mutable {
            request.drive = {node, identity};
            run_change<RestoreResult>(PartitionAction::restore, node,
                                      [request](const Publish<PartitionProgress>& publish, std::stop_token stop) {
                                        return restore_drive(request, publish, stop);
                                      });
          });
    });
  });
}

void PartitionActions::void_layout(const HeadingFacts& drive) {
  auto window = std::make_unique<VoidLayoutWindow>(parent_, drive);
  VoidLayoutWindow* shown = window.get();
  const std::string node = drive.disk.node;
  open(std::move(window), [this, shown, node] {
    VoidLayoutRequest request;
    request.firmware = shown->firmware();
    // 0 stands for no swap partition, as the question's wording takes it.
    request.swap_bytes = shown->swap_bytes();
    request.root_filesystem = shown->root_filesystem();
    with_identity(node, [this, node, request](const DeviceIdentity& identity) {
      ask(void_layout_question(drive_named(node, identity), request.firmware, request.swap_bytes, request.root_filesystem),
          [this, node, identity, request]() mutable {
            request.drive = {node, identity};
            run_change<VoidLayoutResult>(PartitionAction::void_layout, node,
                                         [request](const Publish<PartitionProgress>& publish, std::stop_token stop) {
                                           return prepare_void_install(request, publish, stop);
                                         });
          });
    });
  });
}

}  // namespace kelvari
