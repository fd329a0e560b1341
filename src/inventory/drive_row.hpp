// One row of the drive list as a widget: the tick box, the drive line with its tooltip, the
// target directory's title and button, and the Format and Unmount buttons, each enabled as the
// device's state allows. A row is built once per scan and thrown away by the next one; Format
// and Unmount are offered as signals, so the row knows nothing of the window that lists it.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/listboxrow.h>

#include <string>

#include "inventory/records.hpp"

namespace kelvari {

class DriveRow : public Gtk::ListBoxRow {
 public:
  // The row of the record's device; has_type says whether libblkid reported a TYPE tag. Its
  // texts take the language in force now. A free row's target button opens a folder chooser
  // whose choice becomes the target.
  DriveRow(const Partition& record, bool has_type, const RowProbes& probes);

  const std::string& device() const { return device_; }
  // Where the device was mounted when the row was built (as /proc/mounts writes it), or empty.
  const std::string& mount_point() const { return mount_point_; }

  Gtk::CheckButton& tick_box() { return *tick_box_; }
  Gtk::Label& drive_line() { return *drive_line_; }
  Gtk::Label& target_title() { return *target_title_; }
  // Its label is the target directory of a free row, otherwise the row's state.
  Gtk::Button& target_button() { return *target_button_; }
  Gtk::Button& format_button() { return *format_button_; }
  Gtk::Button& unmount_button() { return *unmount_button_; }
  Gtk::Box& content() { return *content_; }

  // Emitted when the user clicks Format or Unmount (each only while enabled).
  sigc::signal<void()>& signal_format() { return signal_format_; }
  sigc::signal<void()>& signal_unmount() { return signal_unmount_; }

 private:
  void choose_target();

  std::string device_;
  std::string mount_point_;
  Gtk::Box* content_ = nullptr;
  Gtk::CheckButton* tick_box_ = nullptr;
  Gtk::Label* drive_line_ = nullptr;
  Gtk::Label* target_title_ = nullptr;
  Gtk::Button* target_button_ = nullptr;
  Gtk::Button* format_button_ = nullptr;
  Gtk::Button* unmount_button_ = nullptr;
  sigc::signal<void()> signal_format_;
  sigc::signal<void()> signal_unmount_;
};

// Builds the row of the record's device, appends it to the list and stores the row and its
// widgets in the record.
DriveRow& append_drive_row(Gtk::ListBox& list, Partition& record, bool has_type, const RowProbes& probes);

}  // namespace kelvari
