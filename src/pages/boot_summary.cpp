#include "pages/boot_summary.hpp"

#include <sigc++/adaptors/track_obj.h>

#include "boot/boot_check_texts.hpp"
#include "boot/boot_check_window.hpp"
#include "ui/accessible.hpp"
#include "ui/retire.hpp"

namespace kelvari {

BootSummary::BootSummary(Gtk::Window& parent, JobLayer& jobs) : parent_(parent), jobs_(jobs) {
  add_css_class("flat");
  set_halign(Gtk::Align::START);
  auto content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  spinner_ = Gtk::make_managed<Gtk::Spinner>();
  spinner_->set_visible(false);
  content->append(*spinner_);
  label_ = Gtk::make_managed<Gtk::Label>();
  label_->set_xalign(0);
  label_->set_wrap(true);
  content->append(*label_);
  set_child(*content);
  signal_clicked().connect(sigc::mem_fun(*this, &BootSummary::open_window));
  set_visible(false);
  relabel();
}

BootSummary::~BootSummary() {
  if (checking_) jobs_.stop(job_);
}

void BootSummary::recheck() {
  if (checking_) jobs_.stop(job_);
  const std::uint64_t round = ++round_;
  checking_ = true;
  spinner_->set_visible(true);
  spinner_->start();
  relabel();
  set_visible(true);
  // Dropped once the line is gone, and when a newer check was asked for meanwhile.
  sigc::slot<void(std::optional<BootCheckResult>)> done = sigc::track_object(
      [this, round](std::optional<BootCheckResult> result) {
        if (round != round_) return;
        if (result) {
          show(std::move(*result));
          return;
        }
        // No thread for the check: the line says nothing rather than something old.
        checking_ = false;
        spinner_->stop();
        spinner_->set_visible(false);
        relabel();
        set_visible(result_.has_value());
      },
      *this);
  job_ = jobs_.run<std::optional<BootCheckResult>>(
      [](const JobContext& context) {
        return std::optional<BootCheckResult>(check_boot_entries({}, {}, context.stop()));
      },
      [done](std::optional<BootCheckResult> result) { done(std::move(result)); }, std::nullopt);
}

void BootSummary::show(BootCheckResult result) {
  checking_ = false;
  spinner_->stop();
  spinner_->set_visible(false);
  result_ = std::move(result);
  relabel();
  set_visible(true);
}

void BootSummary::open_window() {
  // The window held before goes (hidden now, destroyed when idle) once the new one is built.
  replace_window(window_, std::make_unique<BootCheckWindow>(parent_, jobs_));
  // Its checks are as new as any: the line shows them, and a check of the line's own still
  // running for an older state is not waited for.
  window_->signal_checked().connect([this](const BootCheckResult& result) {
    if (checking_) jobs_.stop(job_);
    ++round_;
    show(result);
  });
  window_->signal_mended().connect([this] { mended_.emit(); });
}

ResultAction BootSummary::window_action() {
  sigc::slot<void()> open = sigc::track_object([this] { open_window(); }, *this);
  return {boot_check_open_text, [open] { open(); }};
}

void BootSummary::relabel() {
  const std::string text = checking_ ? boot_summary_checking_text() : result_ ? boot_check_summary(*result_) : "";
  for (const char* style : {"success", "error"}) label_->remove_css_class(style);
  if (!checking_ && result_) label_->add_css_class(boot_summary_style(*result_));
  if (text != label_->get_text()) label_->set_text(text);
  set_accessible_name(*this, text);
  set_accessible_name(*spinner_, boot_summary_checking_text());
  set_tooltip(*this, boot_summary_tooltip());
  if (window_) window_->relabel();
}

}  // namespace kelvari
