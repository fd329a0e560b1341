#include "check/check_window.hpp"

#include <gtkmm/box.h>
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

}  // namespace

CheckWindow::CheckWindow(Gtk::Window& parent, JobLayer& jobs, const std::string& device, const std::string& fstype,
                         CheckMode mode, std::function<void(const CheckResult&)> on_done)
    : jobs_(jobs), device_(device), fstype_(fstype), mode_(mode), on_done_(std::move(on_done)) {
  set_title(check_window_title(mode, device));
  set_default_size(560, 420);
  set_transient_for(parent);
  set_modal(true);

  auto box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
  box->set_margin(20);

  auto top = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
  spinner = Gtk::make_managed<Gtk::Spinner>();
  set_accessible_name(*spinner, tr("Läuft", "Running"));
  top->append(*spinner);
  heading_label = Gtk::make_managed<Gtk::Label>(check_running_text(mode, device));
  heading_label->set_xalign(0);
  heading_label->set_wrap(true);
  heading_label->add_css_class("heading");
  top->append(*heading_label);
  box->append(*top);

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
  box->append(*scrolled);

  detail_label = Gtk::make_managed<Gtk::Label>();
  detail_label->set_xalign(0);
  detail_label->set_wrap(true);
  detail_label->set_selectable(true);
  detail_label->set_visible(false);
  box->append(*detail_label);

  close_button = Gtk::make_managed<Gtk::Button>(tr("Schließen", "Close"));
  set_accessible_name(*close_button, tr("Schließen", "Close"));
  close_button->set_halign(Gtk::Align::END);
  close_button->set_sensitive(false);
  // A window that goes leaves the toolkit's list of windows at once (ui/retire.hpp).
  close_button->signal_clicked().connect([this] { withdraw(*this); });
  box->append(*close_button);
  set_child(*box);

  // Not closed while the checker runs; Escape closes it afterwards.
  withdraw_when_closed(*this, [this] { return running_; });
  run_on_escape(*this, [this] {
    if (!running_) withdraw(*this);
  });

  if (mode == CheckMode::repair)
    ask_first(parent);
  else
    start();
}

CheckWindow::~CheckWindow() { alive_->store(false); }

void CheckWindow::ask_first(Gtk::Window& parent) {
  const RepairQuestion question = repair_question(device_, fstype_);
  // Declined, the window that was never shown goes too.
  confirm_destructive(parent, {question.heading, question.detail, question.confirm},
                      sigc::track_object([this] { start(); }, *this), sigc::track_object([this] { withdraw(*this); }, *this));
}

void CheckWindow::start() {
  if (running_) return;
  running_ = true;
  spinner->start();
  set_visible(true);
  CheckResult if_not_started;
  if_not_started.problem = CheckProblem::not_started;
  if_not_started.device = device_;
  if_not_started.fstype = fstype_;
  if_not_started.mode = mode_;
  auto alive = alive_;
  jobs_.run<CheckResult>(
      [device = device_, fstype = fstype_, mode = mode_, alive, this](const JobContext& context) {
        return check_filesystem(
            device, fstype, mode,
            [&context, alive, this](const std::string& line) {
              context.post([alive, this, line] {
                if (alive->load()) append_line(line);
              });
            },
            context.stop());
      },
      [alive, this](CheckResult result) {
        if (alive->load()) finish(result);
      },
      std::move(if_not_started), mode_ == CheckMode::repair ? JobLayer::Hold::keep_open : JobLayer::Hold::none);
}

void CheckWindow::relabel() {
  set_title(check_window_title(mode_, device_));
  set_accessible_name(*spinner, tr("Läuft", "Running"));
  set_accessible_name(*output_view, tr("Ausgabe des Prüfprogramms", "Output of the checker"));
  close_button->set_label(tr("Schließen", "Close"));
  set_accessible_name(*close_button, tr("Schließen", "Close"));
  if (!result_) {
    heading_label->set_text(check_running_text(mode_, device_));
    return;
  }
  heading_label->set_text(check_result_heading(*result_));
  detail_label->set_text(check_result_detail(*result_));
}

void CheckWindow::append_line(const std::string& line) {
  auto buffer = output_view->get_buffer();
  buffer->insert(buffer->end(), line + "\n");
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

void CheckWindow::finish(const CheckResult& result) {
  running_ = false;
  result_ = result;
  spinner->stop();
  spinner->set_visible(false);
  heading_label->set_text(check_result_heading(result));
  heading_label->add_css_class(verdict_style(result));
  detail_label->set_text(check_result_detail(result));
  detail_label->set_visible(!detail_label->get_text().empty());
  close_button->set_sensitive(true);
  set_visible(true);
  close_button->grab_focus();
  if (on_done_) on_done_(result);
}

}  // namespace kelvari
