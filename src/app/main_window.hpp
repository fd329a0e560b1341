// The program's main window: header bar with menu and fstab backup, the drive list page and the
// bootable-USB page. It owns the last drive scan and the secondary windows opened from it.
#pragma once

#include <gtkmm/button.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/notebook.h>
#include <gtkmm/spinner.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>
#include <vector>

#include "inventory/partition.hpp"

namespace kelvari {

class FormatWindow;
class UnmountDialog;
class FlashProgressWindow;

// The application identifier registered with the toolkit.
inline constexpr const char* application_id = "de.norbelt.kelvari";

class KelvariWindow : public Gtk::Window {
 public:
  KelvariWindow();
  ~KelvariWindow() override;

  // Application shell (src/app).
  void update_ui_texts();
  void load_css();
  void show_about();
  void set_language(bool english);  // the language actions: switch, texts, rebuild

  // Drive inventory and list (src/inventory).
  void scan_disks();
  std::string get_mount_point(const std::string& device);

  // Mounting and fstab (src/mount).
  void on_apply_clicked();
  void on_backup_clicked();
  void open_unmount_dialog(const std::string& device, const std::string& mount_point);

  // Formatting (src/format).
  void open_format_window(const std::string& device);

  // Bootable USB writer (src/flash).
  void refresh_usb_drives();
  void on_browse_clicked();
  void apply_flash_button_rule();
  void start_flashing();

  // The members are public so that the tests can look at the window's state; besides the class
  // and its handlers only the functions that finish its work (an unmount, an image write) touch
  // them.
  Gtk::Notebook* notebook = nullptr;
  Gtk::ListBox drive_list;
  std::vector<Partition> partitions;
  std::unique_ptr<FormatWindow> format_window;
  std::unique_ptr<UnmountDialog> unmount_dialog;
  std::unique_ptr<FlashProgressWindow> progress_window;
  Glib::RefPtr<Gtk::CssProvider> css_provider;
  Gtk::Label* disks_tab_label = nullptr;
  Gtk::Label* usb_tab_label = nullptr;
  Gtk::Label* drives_heading = nullptr;
  Gtk::Label* iso_step_label = nullptr;
  Gtk::Label* target_step_label = nullptr;
  Gtk::Label* iso_label = nullptr;
  Gtk::Button* apply_button = nullptr;
  Gtk::Button* browse_button = nullptr;
  Gtk::Button* refresh_button = nullptr;
  Gtk::Button* flash_button = nullptr;
  Gtk::ComboBoxText* usb_combo = nullptr;
  Gtk::Spinner* flash_spinner = nullptr;
  std::string iso_path;
};

}  // namespace kelvari
