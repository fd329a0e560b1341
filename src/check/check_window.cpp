/*
 * Shows a running check or repair with the checker's live output, then replaces itself with a
 * result window. A check starts from the constructor, a repair only after its confirmation.
 * start() hands the work to the job layer, whose progress reports reach show_progress() and whose
 * result reaches finish(). Those callbacks share the flag alive_ with the window and do nothing
 * once it is destroyed.
 */
#include "check/check_window.hpp"

#include <gtkmm/scrolledwindow.h>
#include <sigc++/adaptors/track_obj.h>

#include "check/check_texts.hpp"
#include "core/texts.hpp"
#include "ui/accessible.hpp"
#include "ui/confirm.hpp"
#include "ui/retire.hpp"

namespace kelvari {

namespace {

// A checker that prints a line per inode could otherwise grow the view without end.
constexpr int shown_lines = 2000;

// Returns the style class for the result heading. A problem comes first, as the verdict beside it
// says nothing.
const char* verdict_style(const CheckResult& result) {
  if (!result.ok()) return "error";
  switch (result.verdict) {
    case CheckVerdict::clean:
    case CheckVerdict::errors_repaired:
      return "success";
    case CheckVerdict::errors_found:
      return "warning";
    case CheckVerdict::not_repaired:
      return "error";
  }
  return "error";
}

// Errors found by a check count as a failure here, although the checker itself did its work.
bool succeeded(const CheckResult& result) {
  return result.ok() && (result.verdict == CheckVerdict::clean || result.verdict == CheckVerdict::errors_repaired);
}

}  // namespace

CheckWindow::CheckWindow(Gtk::Window& parent, JobLayer& jobs, const std::string& device, const std::string& fstype,
                         CheckMode mode, std::function<void(const CheckResult&)> on_done)
    : JobWindow(parent, check_window_title(mode, device), {}, 560, 420),
      parent_(parent),
      jobs_(jobs),
      device_(device),
      fstype_(fstype),
      mode_(mode),
      on_done_(std::move(on_done)) {
  output_view = Gtk::make_managed<Gtk::TextView>();
  output_view->set_editable(false);
  output_view->set_cursor_visible(false);
  output_view->set_monospace(true);
  output_view->set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
  set_accessible_name(*output_view, tr("Ausgabe des Prüfprogramms", "Output of the checker"));
  auto scrolled = Gtk::make_managed<Gtk::ScrolledWindow>();
  scrolled->set_child(*output_view);
  scrolled->set_vexpand(true);
  scrolled->set_min_content_height(180);
  content().append(*scrolled);
  // Empty progress puts the running text in place before the checker reports anything; it has no
  // lines, so the output stays untouched.
  show_progress({});

  if (mode == CheckMode::repair)
    ask_first(parent);
  else
    start();
}

// Job callbacks hold their own copy of alive_ and test it before they touch the window.
CheckWindow::~CheckWindow() { alive_->store(false); }

// track_object ties both slots to this window, so an answer given after it is gone calls nothing.
void CheckWindow::ask_first(Gtk::Window& parent) {
  const RepairQuestion question = repair_question(device_, fstype_);
  // Declined, the window that was never shown goes too.
  confirm_destructive(parent, {question.heading, question.detail, question.confirm},
                      sigc::track_object([this] { start(); }, *this), sigc::track_object([this] { withdraw(*this); }, *this));
}

void CheckWindow::start() {
  if (running_) return;
  running_ = true;
  set_visible(true);
  // A default CheckResult has no problem and a clean verdict, so this fallback must name a problem
  // or it would be shown as a passed check.
  CheckResult if_not_started;
  if_not_started.problem = CheckProblem::not_started;
  if_not_started.device = device_;
  if_not_started.fstype = fstype_;
  if_not_started.mode = mode_;
  auto alive = alive_;
  // The work gets copies of device, type and mode and never touches the window; only the two
  // callbacks use it, after testing alive.
  jobs_.run<CheckResult, CheckProgress>(
      [device = device_, fstype = fstype_, mode = mode_](const JobContext& context,
                                                         const Publish<CheckProgress>& publish) {
        return check_filesystem(
            device, fstype, mode, [&publish](const CheckProgress& progress) { publish(progress); }, context.stop());
      },
      [alive, this](const CheckProgress& progress) {
        if (alive->load()) show_progress(progress);
      },
      [alive, this](CheckResult result) {
        if (alive->load()) finish(result);
      },
      std::move(if_not_started), mode_ == CheckMode::repair ? JobLayer::Hold::keep_open : JobLayer::Hold::none);
}

void CheckWindow::relabel() {
  JobWindow::relabel();
  set_title(check_window_title(mode_, device_));
  set_accessible_name(*output_view, tr("Ausgabe des Prüfprogramms", "Output of the checker"));
  // Starting from what is shown now keeps the command in the detail; only the step is worded
  // again.
  JobProgress shown_now = shown();
  shown_now.step = check_running_text(mode_, device_);
  show(shown_now);
}

void CheckWindow::show_progress(const CheckProgress& progress) {
  command_ = progress.command;
  JobProgress shown_now;
  shown_now.step = check_running_text(mode_, device_);
  if (!command_.empty()) shown_now.detail = shown_command(command_);
  show(shown_now);

  const std::vector<std::string> lines = progress.lines.since(lines_shown_);
  // Reports are cumulative, so the total is remembered, not the number of lines received. With 10
  // shown and a count of 13, since(10) gives 3 lines. Lines already dropped from the report are
  // skipped for good.
  lines_shown_ = progress.lines.count();
  if (lines.empty()) return;
  auto buffer = output_view->get_buffer();
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  buffer->insert(buffer->end(), text);
  // Each line ends in a newline, so the buffer counts one empty line more. With 2010 lines the
  // count is 2011, and erasing up to line index 10 leaves the last 2000.
  if (buffer->get_line_count() > shown_lines + 1) {
    auto start = buffer->begin();
    buffer->erase(start, buffer->get_iter_at_line(buffer->get_line_count() - shown_lines - 1));
  }
  // A mark, not an iterator: the view scrolls to it once the new line has its height.
  if (!end_mark_)
    end_mark_ = buffer->create_mark(buffer->end(), false);
  else
    buffer->move_mark(end_mark_, buffer->end());
  output_view->scroll_to(end_mark_);
}

// parent_ and on_done_ are still read after withdraw(), so this object has to outlive that call.
// The result window hangs on parent_, because this window is going away.
void CheckWindow::finish(const CheckResult& result) {
  running_ = false;
  result_ = result;
  // The progress goes and the result comes, with every step under Details.
  withdraw(*this);
  ResultWindow& shown_result = show_result(parent_, check_result_heading(result), check_result_detail(result),
                                           result.log,
                                           succeeded(result) ? ResultWindow::Outcome::success : ResultWindow::Outcome::failure);
  // The outcome knows only success and failure; the style class also sets errors found apart as a
  // warning.
  shown_result.heading_label().add_css_class(verdict_style(result));
  if (on_done_) on_done_(result);
}

}  // namespace kelvari
