// The window of a check or a repair: it runs the checker as a job, shows the checker's lines as
// they come while the window keeps drawing, and then the result with the tool's last lines. A
// repair asks first; while the checker runs the window cannot be closed (a repair cut off
// half-way would leave the filesystem worse than it found it).
#pragma once

#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>
#include <gtkmm/textview.h>
#include <gtkmm/window.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "check/check.hpp"
#include "core/jobs.hpp"

namespace kelvari {

class CheckWindow : public Gtk::Window {
 public:
  // A check starts at once and the window shows itself. A repair first asks over parent
  // ("Abbrechen" / "Cancel" is the default, "Reparieren" / "Repair" goes on); only then the
  // window shows and the repair starts. Declined, nothing runs and on_done is not called.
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
  void relabel();

  Gtk::Label* heading_label = nullptr;  // what runs, then the verdict
  Gtk::TextView* output_view = nullptr;  // the checker's lines
  Gtk::Label* detail_label = nullptr;   // the runs, their exit status and last lines
  Gtk::Spinner* spinner = nullptr;
  Gtk::Button* close_button = nullptr;

 private:
  void ask_first(Gtk::Window& parent);
  void start();
  void append_line(const std::string& line);
  void finish(const CheckResult& result);

  JobLayer& jobs_;
  std::string device_, fstype_;
  CheckMode mode_;
  std::function<void(const CheckResult&)> on_done_;
  bool running_ = false;
  std::optional<CheckResult> result_;
  Glib::RefPtr<Gtk::TextMark> end_mark_;
  // Read by the job's messages and its result, which may come after the window is gone.
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace kelvari
