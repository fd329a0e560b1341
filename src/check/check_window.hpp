// The window of a check or a repair: it runs the checker as a job and, while the window keeps
// drawing, shows the checker's lines as they come in the progress window every job has; then
// the result window every job has, with the verdict, each run's status and last lines, and the
// whole record under Details. A repair asks first; while the checker runs the window cannot be
// closed (a repair cut off half-way would leave the filesystem worse than it found it).
#pragma once

#include <gtkmm/textview.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "check/check.hpp"
#include "core/jobs.hpp"
#include "ui/job_window.hpp"
#include "ui/result_window.hpp"

namespace kelvari {

class CheckWindow : public JobWindow {
 public:
  // A check starts at once and the window shows itself. A repair first asks over parent
  // ("Abbrechen" / "Cancel" is the default, "Reparieren" / "Repair" goes on); only then the
  // window shows and the repair starts. Declined, nothing runs and on_done is not called.
  // Once the checker has ended, this window goes and the result window opens over parent.
  // on_done gets the result on the interface thread once it is shown (to rebuild the drive
  // list); it is not called when the window is destroyed first. The texts are in the language
  // in force now.
  CheckWindow(Gtk::Window& parent, JobLayer& jobs, const std::string& device, const std::string& fstype,
              CheckMode mode, std::function<void(const CheckResult&)> on_done = {});
  ~CheckWindow() override;

  bool running() const { return running_; }
  // Once the checker has ended.
  const std::optional<CheckResult>& result() const { return result_; }
  // Every text again, in the language in force now; the checker's lines stay as it wrote them.
  void relabel() override;

  Gtk::TextView* output_view = nullptr;  // the checker's lines

 private:
  void ask_first(Gtk::Window& parent);
  void start();
  void show_progress(const CheckProgress& progress);
  void finish(const CheckResult& result);

  Gtk::Window& parent_;
  JobLayer& jobs_;
  std::string device_, fstype_;
  CheckMode mode_;
  std::function<void(const CheckResult&)> on_done_;
  bool running_ = false;
  std::optional<CheckResult> result_;
  Argv command_;                // the checker that runs now
  std::size_t lines_shown_ = 0;  // of the lines the checkers printed
  Glib::RefPtr<Gtk::TextMark> end_mark_;
  // Read by the job's reports and its result, which may come after the window is gone.
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace kelvari
