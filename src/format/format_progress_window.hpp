// The progress window of a running format: which step is under way and, while shred overwrites
// the device, how far it has come. The format window destroys it when the format ends.
#pragma once

#include <gtkmm/button.h>

#include <string>

#include "filesystems/filesystems.hpp"
#include "format/format_pipeline.hpp"
#include "ui/job_window.hpp"

namespace kelvari {

class FormatProgressWindow : public JobWindow {
 public:
  // Built hidden, in the language in force now; the caller shows it.
  FormatProgressWindow(Gtk::Window& parent, const std::string& device, const Filesystem& filesystem);

  // The step's text, and the bar: filled as far as shred reports, pulsing while a step has no
  // percentage.
  void show_progress(const FormatProgress& progress);
  // The Cancel button shows while the tools are installed (XBPS may wait long for its package
  // database): the format stops there, with nothing erased.
  void relabel() override;

 private:
  const Filesystem& filesystem_;
  std::string device_;
  FormatProgress progress_;
};

}  // namespace kelvari
