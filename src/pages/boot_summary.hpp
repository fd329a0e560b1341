// The drive list's line "would this system boot?" and the boot check's window. After every change
// of /etc/fstab the program makes, the page asks for a check (recheck): it runs as a job, since it
// tries every line by a real mount, and its summary ("7 lines, all would mount at boot", or "1
// line would stop the boot" in the error style) shows when it comes. The line is a button that
// opens the window with every line; the menu and the result window of each fstab change open it
// too, through open_window and window_action. A check the window makes (after one of its mends,
// say) becomes the line's too.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>
#include <gtkmm/window.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "boot/boot_check.hpp"
#include "core/jobs.hpp"
#include "ui/result_window.hpp"

namespace kelvari {

class BootCheckWindow;

class BootSummary : public Gtk::Button {
 public:
  // Hidden until the first check is asked for. parent is the window the boot check opens over.
  BootSummary(Gtk::Window& parent, JobLayer& jobs);
  ~BootSummary() override;

  // Checks /etc/fstab again (a check still running for an older state is stopped).
  void recheck();
  // Opens the boot check's window (the one open before goes).
  void open_window();
  // The result windows' button that opens it; nothing once the line is gone.
  ResultAction window_action();
  void relabel();

  // Emitted when a mend in the window has changed /etc/fstab or made a folder.
  sigc::signal<void()>& signal_mended() { return mended_; }

  bool checking() const { return checking_; }
  // The result the line shows, once one is in.
  const std::optional<BootCheckResult>& result() const { return result_; }
  Gtk::Label& summary_label() { return *label_; }
  BootCheckWindow* window() { return window_.get(); }

 private:
  void show(BootCheckResult result);

  Gtk::Window& parent_;
  JobLayer& jobs_;
  Gtk::Spinner* spinner_ = nullptr;
  Gtk::Label* label_ = nullptr;
  bool checking_ = false;
  std::uint64_t job_ = 0;
  std::uint64_t round_ = 0;  // the newest check asked for; older answers are dropped
  std::optional<BootCheckResult> result_;
  std::unique_ptr<BootCheckWindow> window_;
  sigc::signal<void()> mended_;
};

}  // namespace kelvari
