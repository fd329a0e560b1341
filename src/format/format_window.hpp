// The window in which the user formats one device: a warning, the drive's SMART health, the new
// label, the filesystem, and whether to overwrite the device first and write a new GPT table.
// "Format Now" refuses at once what cannot succeed (a label the filesystem cannot store, a
// device too small), then asks for confirmation; only the confirming answer starts the format,
// which runs on a worker thread behind a progress window while this window keeps the choices.
#pragma once

#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "format/format_job.hpp"
#include "format/format_pipeline.hpp"
#include "format/format_progress_window.hpp"
#include "inventory/identity.hpp"
#include "inventory/probes.hpp"

namespace kelvari {

class FormatWindow : public Gtk::Window {
 public:
  // Builds the window hidden; the caller shows it once. Cancel, Escape, closing it and a
  // successful format withdraw it (ui/retire.hpp): it is out of sight and out of the toolkit's
  // list of windows for good, while the object, its choices and texts stay until its owner lets
  // it go. Its texts take the language in force, and a switch of the language relabels it
  // (relabel).
  // on_done runs after every format that ran, successful or not: the drive list is rebuilt,
  // since a failed format may have changed the device too.
  // shown is the drive as the user chose it (read before the window opens); the format starts only
  // while the device is still that drive. SMART health, the check before a format and the format
  // itself run through jobs.
  FormatWindow(Gtk::Window& parent, JobLayer& jobs, const std::string& device, const DeviceIdentity& shown,
               std::function<void()> on_done);

  // "Format Now": refuses what cannot succeed with the reason, otherwise asks "Are you sure?";
  // only "Yes, format" goes on, through check_then_format, to perform_format.
  void on_format_clicked();
  // Right before a confirmed format starts: whether the device is still the one this window
  // was opened for. When it is not, it withdraws this window, has the drive list rebuilt (on_done)
  // and tells the user so, and the format does not start.
  bool device_still_as_shown(const DeviceIdentity& now);
  // Reads the device again as a job, then formats when it is still the one shown.
  void check_then_format();
  // Starts the format with the choices as they stand, on a worker thread, and shows the
  // progress window. On success runs on_done and withdraws this window; on failure shows why, runs
  // on_done and leaves this window open with the choices unchanged for another try.
  void perform_format();

  // Every text again, in the language in force now; the choices stay.
  void relabel();

  // The choices as the window shows them now.
  FormatChoices choices() const;

  std::string device;
  std::function<void()> on_done;
  Gtk::Entry label_entry;
  // The filesystems of the table, in its order.
  Gtk::DropDown fs_drop_down;
  // The chosen filesystem's id, and the choice of one by its id (false for an id not offered).
  std::string chosen_filesystem() const;
  bool choose_filesystem(std::string_view id);
  Gtk::CheckButton* secure_erase_check = nullptr;
  Gtk::CheckButton* gpt_check = nullptr;
  // Under the label field: the label that will be written when it differs from the typed one,
  // or why the chosen filesystem cannot store it; hidden otherwise.
  Gtk::Label* label_note = nullptr;
  // While a format runs.
  std::unique_ptr<FormatProgressWindow> progress_window;
  // The device as it was when the window opened: what the user chose to erase.
  DeviceIdentity shown_identity;

 private:
  void show_status();
  void on_filesystem_changed();
  void show_label_note();
  void finish_format(const FormatChoices& choices, const FormatOutcome& outcome);

  JobLayer& jobs_;
  std::unique_ptr<FormatJob> job_;
  std::optional<Health> health_;  // the drive's SMART answer, once it has come
  Gtk::Label* warning_ = nullptr;
  Gtk::Label* status_ = nullptr;
  Gtk::Label* name_label_ = nullptr;
  Gtk::Label* fs_label_ = nullptr;
  Gtk::Button* cancel_button_ = nullptr;
  Gtk::Button* format_button_ = nullptr;
};

}  // namespace kelvari
