// The window that tells how a job ended, success and failure alike: its heading, what it means for
// the user, and under "Details" every step the job ran (the command, its status, what it printed),
// which can be copied to the clipboard or saved to a file, to send along when asking for help.
// It is modal over the window the job was started from, closes on Close, Enter and Escape, and is
// destroyed when it closes.
#pragma once

#include <gtkmm/button.h>
#include <gtkmm/expander.h>
#include <gtkmm/label.h>
#include <gtkmm/textview.h>
#include <gtkmm/window.h>

#include <functional>
#include <optional>
#include <string>

#include "core/step_log.hpp"
#include "core/texts.hpp"

namespace kelvari {

// A further button beside Close, for what a result leads to next (after a change of /etc/fstab:
// the boot check). Pressing it closes the result window first, then runs run.
struct ResultAction {
  Text label;  // made when the window is shown
  std::function<void()> run;
};

class ResultWindow : public Gtk::Window {
 public:
  enum class Outcome { success, failure };
  // The texts are made by the caller in the language in force; the record's when shown.
  ResultWindow(Gtk::Window& parent, const std::string& heading, const std::string& detail, StepLog log,
               Outcome outcome, std::optional<ResultAction> action = std::nullopt);

  const std::string& heading() const { return heading_; }
  const std::string& detail() const { return detail_; }
  const StepLog& log() const { return log_; }
  // What Copy puts on the clipboard and Save writes: the program and the time, the heading, the
  // detail and every step.
  std::string report() const;
  // Writes the report to the file; false, with the reason, when it cannot.
  bool save_report(const std::string& path, std::string& why) const;

  // The heading, for a job that gives its verdict a colour (style classes success, warning, error).
  Gtk::Label& heading_label() { return *heading_label_; }
  Gtk::Expander& details() { return *details_; }
  Gtk::Button& copy_button() { return *copy_button_; }
  Gtk::Button& save_button() { return *save_button_; }
  Gtk::Button& close_button() { return *close_button_; }
  // The further action's button; null when the window offers none.
  Gtk::Button* action_button() { return action_button_; }

 private:
  void on_save_clicked();

  std::string heading_, detail_;
  StepLog log_;
  std::chrono::system_clock::time_point shown_at_ = std::chrono::system_clock::now();
  Gtk::Label* heading_label_ = nullptr;
  Gtk::Label* detail_label_ = nullptr;
  Gtk::Expander* details_ = nullptr;
  Gtk::TextView* steps_view_ = nullptr;
  Gtk::Button* copy_button_ = nullptr;
  Gtk::Button* save_button_ = nullptr;
  Gtk::Label* saved_label_ = nullptr;
  Gtk::Button* close_button_ = nullptr;
  Gtk::Button* action_button_ = nullptr;
};

// Shows the result of a job for the parent window, with a further action when one is given. The
// window owns itself: it goes when closed.
ResultWindow& show_result(Gtk::Window& parent, const std::string& heading, const std::string& detail,
                          StepLog log, ResultWindow::Outcome outcome, std::optional<ResultAction> action = std::nullopt);

}  // namespace kelvari
