// The progress window of long work (a format, an image write, a check): what it is doing, how far
// it has come (or a pulsing bar where nobody knows), a line of detail and the warning not to
// pull the drive. It is modal over the window the work was started from and cannot be closed
// while the work runs, since stopping it halfway would leave the drive half done; its owner
// destroys it when the work ends. Every job shows its progress through the same JobProgress.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/window.h>

#include <optional>
#include <string>

namespace kelvari {

struct JobProgress {
  std::string step;                // what runs now, in the language in force
  std::optional<double> fraction;  // 0 to 1; none while the step has no measure (the bar pulses)
  std::string detail;              // amount, speed and time left; may be empty
};

class JobWindow : public Gtk::Window {
 public:
  // intro, when given, is a line above the step (what is worked on).
  JobWindow(Gtk::Window& parent, const std::string& title, const std::string& intro, int width, int height);
  ~JobWindow() override;

  void show(const JobProgress& progress);
  // Every text again, in the language in force now.
  virtual void relabel();

  Gtk::Label* step_label = nullptr;
  Gtk::ProgressBar* progress_bar = nullptr;
  Gtk::Label* details_label = nullptr;
  // For a job that can be stopped while it has not changed anything yet; none otherwise.
  Gtk::Button* cancel_button = nullptr;
  sigc::signal<void()>& signal_cancel() { return signal_cancel_; }

 protected:
  // Adds the Cancel button below the rest; once clicked it is insensitive and signal_cancel runs.
  void add_cancel_button();
  // Below the warning, for what a kind of job shows besides (the lines a checker prints).
  Gtk::Box& content() { return *content_; }
  void set_intro(const std::string& intro);
  const JobProgress& shown() const { return shown_; }

 private:
  Gtk::Box* content_ = nullptr;
  Gtk::Label* intro_ = nullptr;
  Gtk::Label* warning_ = nullptr;
  sigc::signal<void()> signal_cancel_;
  JobProgress shown_;
  bool pulsing_ = true;
  sigc::connection pulse_timer_;
};

}  // namespace kelvari
