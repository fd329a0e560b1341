// The partition actions of the drive list, from the chosen row to the result: each opens its
// dialog (a new partition in free space, a new table, a stick made a normal drive again, a
// drive prepared for installing Void; deleting a partition needs none), reads the drive as a
// job when the user goes on (its identity, and for a delete the fstab lines that name the
// partition), asks the one destructive question naming the drive as it is then, and only on
// the confirming answer runs the change as a job, with that identity, behind the progress
// window every job has. The result window every job has shows the outcome with the record of
// every step, and the drive list is read again, so the new nodes' rows appear. Nothing is
// called once the owner is gone; the windows follow a language switch.
#pragma once

#include <gtkmm/window.h>
#include <sigc++/trackable.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/jobs.hpp"
#include "inventory/records.hpp"
#include "pages/drive_groups.hpp"
#include "pages/partition_dialog.hpp"
#include "pages/partition_progress_window.hpp"
#include "ui/confirm.hpp"
#include "ui/result_window.hpp"

namespace kelvari {

class PartitionActions : public sigc::trackable {
 public:
  // parent: the window the dialogs, questions and results belong to; reread reads the drive
  // list again after every change that ran; after a delete that removed lines of /etc/fstab,
  // boot_recheck runs the boot check again and the result offers boot_check.
  PartitionActions(Gtk::Window& parent, JobLayer& jobs, std::function<void()> reread,
                   std::function<void()> boot_recheck = {}, std::optional<ResultAction> boot_check = {});
  ~PartitionActions();
  PartitionActions(const PartitionActions&) = delete;
  PartitionActions& operator=(const PartitionActions&) = delete;

  void new_partition(const FreeSpaceFacts& space);
  void delete_partition(const RowFacts& row);
  void new_table(const HeadingFacts& drive);
  void restore(const HeadingFacts& drive);
  void void_layout(const HeadingFacts& drive);

  // Every text of the open windows again, in the language in force now.
  void relabel();

  // For the tests: the dialog open now (or withdrawn, until the next replaces it), the progress
  // window while a change runs, and whether one does.
  PartitionDialog* dialog() { return dialog_.get(); }
  PartitionProgressWindow* progress_window() { return progress_.get(); }
  bool running() const { return running_; }

 private:
  // Shows the dialog in place of the one before; go runs when it goes on.
  void open(std::unique_ptr<PartitionDialog> dialog, std::function<void()> go);
  // Reads the drive's identity as a job and hands it to then; a drive that is gone is said and
  // the list read again.
  void with_identity(const std::string& drive, std::function<void(const DeviceIdentity&)> then);
  // Asks the question over the dialog (or the main window); start runs on the confirming answer.
  void ask(const Confirmation& question, std::function<void()> start);
  // Runs the change as a job behind the progress window, then shows its result.
  template <typename Result>
  void run_change(PartitionAction action, const std::string& target,
                  std::function<Result(const Publish<PartitionProgress>&, std::stop_token)> change);
  template <typename Result>
  void finish(PartitionAction action, const Result& result);
  Gtk::Window& question_parent();

  Gtk::Window& parent_;
  JobLayer& jobs_;
  std::function<void()> reread_;
  std::function<void()> boot_recheck_;
  std::optional<ResultAction> boot_check_;
  std::unique_ptr<PartitionDialog> dialog_;
  std::unique_ptr<PartitionProgressWindow> progress_;
  bool running_ = false;
  bool asking_ = false;  // from the going on until the question is answered
  std::uint64_t job_ = 0;
};

}  // namespace kelvari
