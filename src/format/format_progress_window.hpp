// The modal window that shows a running format: which step is under way and, while shred
// overwrites the device, how far it has come. A format cannot be stopped halfway, so the window
// cannot be closed; the format window destroys it when the format ends.
#pragma once

#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/window.h>

#include <string>

#include "filesystems/filesystems.hpp"
#include "format/format_pipeline.hpp"

namespace kelvari {

class FormatProgressWindow : public Gtk::Window {
 public:
  // Built hidden, in the language in force now; the caller shows it.
  FormatProgressWindow(Gtk::Window& parent, const std::string& device, const Filesystem& filesystem);
  ~FormatProgressWindow() override;

  // The step's text, and the bar: filled as far as shred reports, pulsing while a step has no
  // percentage.
  void show_progress(const FormatProgress& progress);

  Gtk::Label* step_label = nullptr;
  Gtk::ProgressBar* progress_bar = nullptr;

 private:
  const Filesystem& filesystem_;
  bool pulsing_ = true;
  sigc::connection pulse_timer_;
};

}  // namespace kelvari
