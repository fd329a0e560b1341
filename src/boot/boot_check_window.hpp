// The window "Would this system boot?": it runs the boot check as a job (the window keeps drawing
// while each line is tried), then shows one summary line and a row per line of /etc/fstab and
// /etc/crypttab with the line, its verdict, the evidence and the mends that apply. A mend asks
// first, runs as a job, shows its result with the record of what it did, and the check runs
// again.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/expander.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/spinner.h>
#include <gtkmm/textview.h>
#include <gtkmm/window.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "boot/boot_check.hpp"
#include "core/jobs.hpp"

namespace kelvari {

class BootCheckWindow : public Gtk::Window {
 public:
  // Shows itself over parent and starts the check at once. The texts are in the language in force
  // now; relabel() makes them again.
  BootCheckWindow(Gtk::Window& parent, JobLayer& jobs, BootCheckPaths paths = {}, BootCheckOptions options = {});
  ~BootCheckWindow() override;

  // Runs the check (again); nothing while it or a mend runs.
  void check();
  bool running() const { return checking_ || mending_; }
  // The last check's result, once it is in.
  const std::optional<BootCheckResult>& result() const { return result_; }
  // Every text again, in the language in force now.
  void relabel();
  // Emitted when a check has ended, with its result, and when a mend has changed a file.
  sigc::signal<void(const BootCheckResult&)>& signal_checked() { return checked_; }
  sigc::signal<void()>& signal_mended() { return mended_; }

  // One row per line of the last result, in its order.
  struct Row {
    Gtk::ListBoxRow* row = nullptr;
    Gtk::Label* heading = nullptr;  // "/etc/fstab, Zeile 3"
    Gtk::Label* text = nullptr;     // the line as written
    Gtk::Image* icon = nullptr;
    Gtk::Label* verdict = nullptr;
    std::vector<Gtk::Label*> findings;
    std::vector<std::pair<BootMend, Gtk::Button*>> mends;
  };
  const std::vector<Row>& rows() const { return rows_; }
  // The mend's button in the row, or nullptr.
  Gtk::Button* mend_button(std::size_t row, BootMend mend) const;

  Gtk::Label* summary_label = nullptr;
  Gtk::Spinner* spinner = nullptr;
  Gtk::ListBox* list = nullptr;
  // Every mount the check tried, with its command, status and output (the check's record).
  Gtk::Expander* details = nullptr;
  Gtk::TextView* details_view = nullptr;
  Gtk::Button* again_button = nullptr;
  Gtk::Button* close_button = nullptr;

 private:
  void show_progress(const BootCheckProgress& progress);
  void finish(BootCheckResult result);
  void build_rows();
  void ask_mend(std::size_t row, BootMend mend);
  void run_mend(BootLine line, BootMend mend);
  void set_summary_style(const char* style);
  void update_sensitivity();

  JobLayer& jobs_;
  BootCheckPaths paths_;
  BootCheckOptions options_;
  bool checking_ = false, mending_ = false;
  std::uint64_t job_ = 0;
  std::optional<BootCheckProgress> progress_;
  std::optional<BootCheckResult> result_;
  std::vector<Row> rows_;
  sigc::signal<void(const BootCheckResult&)> checked_;
  sigc::signal<void()> mended_;
  // Read by the jobs' answers, which may come after the window is gone.
};

// The style class of a check's summary: "error" when a line would stop the boot or /etc/fstab
// cannot be read, otherwise "success".
const char* boot_summary_style(const BootCheckResult& result);

}  // namespace kelvari
