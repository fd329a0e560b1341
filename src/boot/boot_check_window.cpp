/*
 * Drives one check at a time and rebuilds the rows from each result. check() starts a job whose
 * reports go to show_progress() and whose answer goes to finish(), which stores the result, builds
 * the widgets, fills in their texts and emits the result. A mend goes from a row's button through
 * ask_mend() and run_mend() into a second job, and its answer starts check() again. The flags
 * checking_ and mending_ keep the two kinds of job apart and decide which buttons can be pressed.
 */
#include "boot/boot_check_window.hpp"

#include <gtkmm/scrolledwindow.h>
#include <sigc++/adaptors/track_obj.h>

#include "boot/boot_check_texts.hpp"
#include "core/texts.hpp"
#include "ui/accessible.hpp"
#include "ui/confirm.hpp"
#include "ui/result_window.hpp"
#include "ui/retire.hpp"

namespace kelvari {

namespace {

// A line that would mount can still carry a problem, so ok alone does not earn "success". Leaving
// the switch gives "error", the style for a line that stops the boot.
const char* verdict_style(const BootLine& line) {
  switch (line.verdict) {
    case BootVerdict::ok:
      return line.has_problem() ? "warning" : "success";
    case BootVerdict::skipped:
      return "warning";
    case BootVerdict::stops_boot:
      break;
  }
  return "error";
}

// Takes the same branches as verdict_style(), so icon and colour agree; a change to one has to be
// made in the other.
const char* verdict_icon(const BootLine& line) {
  switch (line.verdict) {
    case BootVerdict::ok:
      return line.has_problem() ? "dialog-warning-symbolic" : "object-select-symbolic";
    case BootVerdict::skipped:
      return "dialog-warning-symbolic";
    case BootVerdict::stops_boot:
      break;
  }
  return "dialog-error-symbolic";
}

// Null means no style class at all, so the caller has to test it before adding the class.
const char* severity_style(Severity severity) {
  switch (severity) {
    case Severity::info:
      return nullptr;
    case Severity::warning:
      return "warning";
    case Severity::error:
      break;
  }
  return "error";
}

// These are functions, not constants, because relabel() calls them again to get the words in the
// language then in force.
std::string close_text() { return tr("Schließen", "Close"); }
std::string again_text() { return tr("Erneut prüfen", "Check Again"); }
std::string list_name() { return tr("Zeilen, die der Start liest", "Lines the boot reads"); }
std::string running_name() { return tr("Läuft", "Running"); }
std::string details_text() { return tr("Details", "Details"); }
std::string details_name() { return tr("Was die Prüfung ausgeführt hat", "What the check ran"); }

}  // namespace

// Builds the fixed widgets, each managed and so owned by its parent, and leaves the list empty
// until finish() fills it. The window keeps only a reference to jobs, which therefore has to
// outlive it.
BootCheckWindow::BootCheckWindow(Gtk::Window& parent, JobLayer& jobs, BootCheckPaths paths, BootCheckOptions options)
    : jobs_(jobs), paths_(std::move(paths)), options_(options) {
  set_title(boot_check_title());
  set_default_size(760, 560);
  set_transient_for(parent);
  set_modal(true);

  auto box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
  box->set_margin(20);

  auto top = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
  spinner = Gtk::make_managed<Gtk::Spinner>();
  set_accessible_name(*spinner, running_name());
  top->append(*spinner);
  summary_label = Gtk::make_managed<Gtk::Label>();
  summary_label->set_xalign(0);
  summary_label->set_wrap(true);
  summary_label->set_hexpand(true);
  summary_label->add_css_class("heading");
  top->append(*summary_label);
  box->append(*top);

  list = Gtk::make_managed<Gtk::ListBox>();
  list->set_selection_mode(Gtk::SelectionMode::NONE);
  set_accessible_name(*list, list_name());
  auto scrolled = Gtk::make_managed<Gtk::ScrolledWindow>();
  scrolled->set_child(*list);
  scrolled->set_vexpand(true);
  scrolled->set_min_content_height(260);
  box->append(*scrolled);

  details = Gtk::make_managed<Gtk::Expander>(details_text());
  details_view = Gtk::make_managed<Gtk::TextView>();
  details_view->set_editable(false);
  details_view->set_cursor_visible(false);
  details_view->set_monospace(true);
  details_view->set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
  set_accessible_name(*details_view, details_name());
  auto details_scrolled = Gtk::make_managed<Gtk::ScrolledWindow>();
  details_scrolled->set_child(*details_view);
  details_scrolled->set_min_content_height(140);
  details->set_child(*details_scrolled);
  box->append(*details);

  auto buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
  buttons->set_halign(Gtk::Align::END);
  again_button = Gtk::make_managed<Gtk::Button>(again_text());
  set_accessible_name(*again_button, again_text());
  again_button->signal_clicked().connect([this] { check(); });
  buttons->append(*again_button);
  close_button = Gtk::make_managed<Gtk::Button>(close_text());
  set_accessible_name(*close_button, close_text());
  close_button->signal_clicked().connect([this] { withdraw(*this); });
  buttons->append(*close_button);
  box->append(*buttons);
  set_child(*box);

  // The check only reads and may be left at any time (its job is stopped); a mend is not cut off.
  withdraw_when_closed(*this, [this] { return mending_; });
  // Escape follows the same rule as closing: it leaves a running check but does nothing during a
  // mend.
  run_on_escape(*this, [this] {
    if (!mending_) withdraw(*this);
  });

  set_visible(true);
  // Comes last because check() uses the spinner, the summary label and both buttons, which must
  // exist by then.
  check();
}

// Only a check is stopped here. job_ is never set for a mend, and its old value means nothing once
// checking_ is false.
BootCheckWindow::~BootCheckWindow() {
  if (checking_) jobs_.stop(job_);
}

void BootCheckWindow::check() {
  if (checking_ || mending_) return;
  checking_ = true;
  // Forgets the last run's progress, so a relabel() before the first report shows the opening text
  // and not an old line number.
  progress_.reset();
  spinner->set_visible(true);
  spinner->start();
  set_summary_style(nullptr);
  summary_label->set_text(boot_check_progress({}));
  update_sensitivity();
  BootCheckResult if_not_started;
  if_not_started.paths = paths_;
  // Dropped once the window is gone.
  sigc::slot<void(const BootCheckProgress&)> shown =
      sigc::track_object([this](const BootCheckProgress& progress) { show_progress(progress); }, *this);
  // The answer is tied to the window in the same way, so finish() is not called on a destroyed
  // object.
  sigc::slot<void(BootCheckResult)> done =
      sigc::track_object([this](BootCheckResult result) { finish(std::move(result)); }, *this);
  job_ = jobs_.run<BootCheckResult, BootCheckProgress>(
      [paths = paths_, options = options_](const JobContext& context, const Publish<BootCheckProgress>& publish) {
        // Paths and options are captured as copies, so the job itself reads nothing from the
        // window.
        return check_boot_entries(paths, options, context.stop(), [&publish](const BootCheckProgress& p) { publish(p); });
      },
      [shown](const BootCheckProgress& progress) { shown(progress); },
      [done](BootCheckResult result) { done(std::move(result)); }, std::move(if_not_started));
}

// The progress is stored as well as shown, so that relabel() can form the sentence again in
// another language.
void BootCheckWindow::show_progress(const BootCheckProgress& progress) {
  progress_ = progress;
  summary_label->set_text(boot_check_progress(progress));
}

// The order matters: relabel() shows progress while checking_ is set, and it fills the rows that
// build_rows() has just made. Listeners are told last, when running() is false and the rows match
// the result.
void BootCheckWindow::finish(BootCheckResult result) {
  checking_ = false;
  spinner->stop();
  spinner->set_visible(false);
  result_ = std::move(result);
  build_rows();
  relabel();
  update_sensitivity();
  checked_.emit(*result_);
}

void BootCheckWindow::set_summary_style(const char* style) {
  // Takes off all three classes first, so at most one remains; null just clears them.
  for (const char* each : {"success", "warning", "error"}) summary_label->remove_css_class(each);
  if (style) summary_label->add_css_class(style);
}

void BootCheckWindow::update_sensitivity() {
  again_button->set_sensitive(!checking_ && !mending_);
  close_button->set_sensitive(!mending_);
  // Rows of the previous result stay visible during a new check, so their mend buttons have to be
  // switched off too.
  for (const Row& row : rows_)
    for (const auto& [mend, button] : row.mends) button->set_sensitive(!checking_ && !mending_);
}

void BootCheckWindow::build_rows() {
  while (Gtk::Widget* child = list->get_first_child()) list->remove(*child);
  // The stored rows hold plain pointers to the widgets just removed from the list, so they have to
  // go as well.
  rows_.clear();
  if (!result_) return;
  for (std::size_t index = 0; index < result_->lines.size(); ++index) {
    const BootLine& line = result_->lines[index];
    Row row;
    row.row = Gtk::make_managed<Gtk::ListBoxRow>();
    row.row->set_activatable(false);
    auto box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
    box->set_margin(8);
    row.heading = Gtk::make_managed<Gtk::Label>();
    row.heading->set_xalign(0);
    row.heading->add_css_class("dim-label");
    box->append(*row.heading);
    // The line's own text is set here because it does not depend on the language. Heading,
    // verdict, findings and button labels stay empty until relabel() runs.
    row.text = Gtk::make_managed<Gtk::Label>(line.text);
    row.text->set_xalign(0);
    row.text->set_wrap(true);
    row.text->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    row.text->add_css_class("monospace");
    box->append(*row.text);
    auto verdict_box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    row.icon = Gtk::make_managed<Gtk::Image>();
    row.icon->set_from_icon_name(verdict_icon(line));
    row.icon->add_css_class(verdict_style(line));
    verdict_box->append(*row.icon);
    row.verdict = Gtk::make_managed<Gtk::Label>();
    row.verdict->set_xalign(0);
    row.verdict->add_css_class(verdict_style(line));
    row.verdict->add_css_class("heading");
    verdict_box->append(*row.verdict);
    box->append(*verdict_box);
    for (const auto& found : line.findings) {
      auto label = Gtk::make_managed<Gtk::Label>();
      label->set_xalign(0);
      label->set_wrap(true);
      label->set_margin_start(22);
      if (const char* style = severity_style(found.severity)) label->add_css_class(style);
      box->append(*label);
      row.findings.push_back(label);
    }
    if (!line.mends.empty()) {
      auto mends = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
      mends->set_margin_start(22);
      for (BootMend mend : line.mends) {
        auto button = Gtk::make_managed<Gtk::Button>();
        if (mend == BootMend::remove_line) button->add_css_class("destructive-action");
        // The button remembers the row's index, which ask_mend() looks up in the current result;
        // this holds because rows and lines are built in the same order.
        button->signal_clicked().connect([this, index, mend] { ask_mend(index, mend); });
        mends->append(*button);
        row.mends.emplace_back(mend, button);
      }
      box->append(*mends);
    }
    row.row->set_child(*box);
    list->append(*row.row);
    rows_.push_back(std::move(row));
  }
}

void BootCheckWindow::relabel() {
  set_title(boot_check_title());
  set_accessible_name(*spinner, running_name());
  set_accessible_name(*list, list_name());
  again_button->set_label(again_text());
  set_accessible_name(*again_button, again_text());
  close_button->set_label(close_text());
  set_accessible_name(*close_button, close_text());
  details->set_label(details_text());
  set_accessible_name(*details_view, details_name());
  details_view->get_buffer()->set_text(result_ ? result_->log.text() : std::string());
  // During a repeated check result_ still holds the previous result, so checking_ is tested too.
  // The row texts are then left for the call from finish().
  if (checking_ || !result_) {
    summary_label->set_text(boot_check_progress(progress_.value_or(BootCheckProgress{})));
    return;
  }
  summary_label->set_text(boot_check_summary(*result_));
  set_summary_style(boot_summary_style(*result_));
  for (std::size_t index = 0; index < rows_.size() && index < result_->lines.size(); ++index) {
    const BootLine& line = result_->lines[index];
    Row& row = rows_[index];
    row.heading->set_text(boot_line_heading(line, paths_));
    row.verdict->set_text(boot_verdict_text(line));
    set_accessible_name(*row.icon, boot_verdict_text(line));
    for (std::size_t i = 0; i < row.findings.size() && i < line.findings.size(); ++i)
      row.findings[i]->set_text(boot_finding_text(line, line.findings[i]));
    for (const auto& [mend, button] : row.mends) {
      button->set_label(boot_mend_label(mend));
      set_accessible_name(*button, boot_mend_label(mend));
      // The toolkit names a button by its label; the line it changes is its description.
      set_tooltip(*button, boot_mend_name(line, mend, paths_));
    }
  }
}

const char* boot_summary_style(const BootCheckResult& result) {
  // Skipped lines do not count here: with 5 lines read, 2 skipped and 0 stopping the boot, the
  // style is "success". One line that stops the boot, or an unread fstab, makes it "error".
  return !result.fstab_read || result.count(BootVerdict::stops_boot) > 0 ? "error" : "success";
}

Gtk::Button* BootCheckWindow::mend_button(std::size_t row, BootMend mend) const {
  if (row >= rows_.size()) return nullptr;
  for (const auto& [each, button] : rows_[row].mends)
    if (each == mend) return button;
  return nullptr;
}

void BootCheckWindow::ask_mend(std::size_t row, BootMend mend) {
  if (!result_ || row >= result_->lines.size() || running()) return;
  // Copied because the question stays open after this function returns, and a later result would
  // replace the line it refers to.
  const BootLine line = result_->lines[row];
  const MendQuestion question = boot_mend_question(line, mend, paths_);
  confirm_destructive(*this, {question.heading, question.detail, question.verb},
                      sigc::track_object([this, line, mend] { run_mend(line, mend); }, *this));
}

void BootCheckWindow::run_mend(BootLine line, BootMend mend) {
  // Asked again because a job may have started between the question and its answer.
  if (running()) return;
  mending_ = true;
  update_sensitivity();
  MendResult if_not_started;
  if_not_started.mend = mend;
  if_not_started.line = line.text;
  const std::string path = line.file == BootFile::fstab ? paths_.fstab : paths_.crypttab;
  sigc::slot<void(MendResult)> done = sigc::track_object(
      [this](MendResult result) {
        // Cleared before check() below, which returns at once while a mend is running.
        mending_ = false;
        const bool changed = result.ok;
        show_result(*this, boot_mend_heading(result), boot_mend_detail(result, paths_), std::move(result.log),
                    result.ok ? ResultWindow::Outcome::success : ResultWindow::Outcome::failure);
        // Runs after a failed mend too, so the rows show what the files hold now; mended_ is
        // emitted only after a successful one.
        check();
        if (changed) mended_.emit();
      },
      *this);
  // Line, mend and path are copied into the job, which needs nothing from the window. Its id is
  // not kept, since a mend is never stopped from here.
  jobs_.run<MendResult>([line, mend, path](const JobContext&) { return apply_mend(line, mend, path); },
                        [done](MendResult result) { done(std::move(result)); }, std::move(if_not_started),
                        JobLayer::Hold::keep_open);
}

}  // namespace kelvari
