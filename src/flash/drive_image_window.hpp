// "Save Drive as Image…": the user chooses a drive (the system disk only when asked for
// explicitly: reading it is safe, but a running system's disk is no consistent image), a file
// and a format, and the drive image job runs through the job layer while a progress window
// (with its Stop button) shows how far it is, then the result window its result with every
// step. The window owns its state; its texts are made in the language chosen when it opens.
#pragma once

#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "core/jobs.hpp"
#include "flash/drive_image_job.hpp"
#include "flash/drive_image_progress_window.hpp"

namespace kelvari {

// One drive the window offers: its node and the text its entry shows.
struct DriveImageChoice {
  std::string node;
  std::string text;
  bool system = false;  // holds the running system: offered only when asked for
};

class DriveImageWindow : public Gtk::Window {
 public:
  DriveImageWindow(Gtk::Window& parent, JobLayer& jobs, std::vector<DriveImageChoice> drives);
  ~DriveImageWindow() override;

  // The node of the drive chosen, or empty.
  std::string chosen_drive() const;
  // The file as chosen, with the format's ending.
  const std::string& chosen_file() const { return file_; }
  // What the file dialog does once the user has answered; the tests choose a file here.
  void choose_file(const std::string& path);
  DriveImageFormat chosen_format() const;
  bool running() const { return running_; }
  // While the job runs.
  DriveImageProgressWindow* progress_window() { return progress_window_.get(); }

 private:
  void offer_drives();
  void update_start();
  void open_file_dialog();
  void start();
  void finish(DriveImageResult result, const std::string& file);

  JobLayer& jobs_;
  std::vector<DriveImageChoice> drives_;
  std::vector<DriveImageChoice> offered_;
  std::string file_;
  bool running_ = false;
  std::stop_source stop_;
  std::unique_ptr<DriveImageProgressWindow> progress_window_;
  // Read and written on the interface thread only; the job's messages check it before they
  // touch the window.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  Gtk::DropDown drive_choice_;
  Gtk::CheckButton offer_system_;
  Gtk::Label system_warning_;
  Gtk::Label file_label_;
  Gtk::Button file_button_;
  Gtk::DropDown format_choice_;
  Gtk::CheckButton verify_check_;
  Gtk::CheckButton checksum_check_;
  Gtk::Button close_button_;
  Gtk::Button start_button_;
};

}  // namespace kelvari
