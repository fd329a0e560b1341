// The options form of one partition: who owns its files, read-only, mounted at boot, Btrfs
// compression and subvolume, further options, and the fstab line those make, shown as it changes
// and before anything is written. It offers for each filesystem only what applies to it.
//
// It serves two ways in: Apply's "Options…" beside a ticked row's target, where OK hands the
// choices back for the mount to come, and "Edit Options…" of a row that /etc/fstab lists, where
// Save changes that line (edit_entry) and shows the result. While it reads what it shows (the line,
// the accounts, the subvolumes) and while a save runs, it keeps drawing; a save cannot be cut off
// by closing it.
#pragma once

#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>
#include <gtkmm/window.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/jobs.hpp"
#include "mount/edit_entry.hpp"
#include "mount/mount_options.hpp"
#include "ui/result_window.hpp"

namespace kelvari {

class MountOptionsWindow : public Gtk::Window {
 public:
  // Opens modal over parent and reads what it shows as a job. request.edit says which way in:
  // Apply's (on_chosen gets the options when OK is pressed, and the window goes) or an existing
  // line's (Save runs edit_entry as a job that keeps the main window open; the result window then
  // shows over parent, or over this window, which stays with the choices, when the options were
  // refused; on_saved gets every result). Cancel, Escape and closing withdraw it (ui/retire.hpp);
  // its owner lets the object go. Nothing is called once the window is destroyed. The texts take
  // the language in force, and relabel() makes them again.
  MountOptionsWindow(Gtk::Window& parent, JobLayer& jobs, OptionsRequest request,
                     std::function<void(const MountOptions&)> on_chosen = {},
                     std::function<void(const EditResult&)> on_saved = {});
  ~MountOptionsWindow() override;

  // Once the line, the accounts and the subvolumes are read.
  bool ready() const { return subject_.has_value(); }
  const std::optional<OptionsSubject>& subject() const { return subject_; }
  bool saving() const { return saving_; }
  // The options as the controls say now.
  MountOptions options() const;
  // The line the form will write, as it will stand in the file (escapes and all, no line feed).
  std::string shown_line() const;
  // Why the options cannot be written, as the form shows it; empty when they can.
  std::string problem() const;

  // OK or Save.
  void accept();
  void relabel();
  // The result of a save that rewrote the line also offers next (the boot check).
  void offer_after_save(ResultAction next) { after_save_ = std::move(next); }

  Gtk::Label* heading_label = nullptr;
  Gtk::Label* note_label = nullptr;  // the driver, or why the owner cannot be given
  Gtk::CheckButton* owner_check = nullptr;
  Gtk::Label* owner_choice_label = nullptr;
  Gtk::DropDown* owner_drop_down = nullptr;  // shown when more than one account could own it
  Gtk::CheckButton* read_only_check = nullptr;
  Gtk::CheckButton* at_boot_check = nullptr;
  Gtk::CheckButton* compress_check = nullptr;  // Btrfs
  Gtk::Label* subvolume_label = nullptr;
  Gtk::DropDown* subvolume_drop_down = nullptr;  // Btrfs with subvolumes
  Gtk::Label* expert_label = nullptr;
  Gtk::Entry* expert_entry = nullptr;
  Gtk::Label* line_heading = nullptr;
  Gtk::Label* line_view = nullptr;
  Gtk::Label* problem_label = nullptr;
  Gtk::Spinner* spinner = nullptr;
  Gtk::Button* cancel_button = nullptr;
  Gtk::Button* accept_button = nullptr;

 private:
  void fill(OptionsSubject subject);
  void update();
  void set_busy(bool busy);
  void finish_save(EditResult result);
  // Which parts of the form apply to the filesystem and its state.
  void show_applicable();

  Gtk::Window* parent_;
  JobLayer& jobs_;
  OptionsRequest request_;
  std::function<void(const MountOptions&)> on_chosen_;
  std::function<void(const EditResult&)> on_saved_;
  std::optional<ResultAction> after_save_;
  std::optional<OptionsSubject> subject_;
  std::vector<Account> owners_;         // the owner drop-down's accounts, in its order
  std::vector<std::string> subvolumes_;  // the subvolume drop-down's paths after its first entry
  bool saving_ = false;
  bool filling_ = false;
};

}  // namespace kelvari
