// The program's main window: the header bar with its menu and the fstab backup, and the two
// pages, composed here. The pages own their state; the window only passes on what one page
// tells the other (a scan of the drives, a write that changed a drive), the language switch and
// the hot-plug events.
#pragma once

#include <giomm/menu.h>
#include <gtkmm/button.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/label.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/notebook.h>
#include <gtkmm/window.h>

#include <memory>

#include "core/build_info.hpp"
#include "core/jobs.hpp"

namespace kelvari {

class DisksPage;
class UsbPage;
class UeventMonitor;

class KelvariWindow : public Gtk::Window {
 public:
  // jobs is the application's job layer, which outlives the window.
  explicit KelvariWindow(JobLayer& jobs);
  ~KelvariWindow() override;

  // The language actions: every text again, in place; no device is read.
  void set_language(bool english);
  void show_about();

  DisksPage& disks() { return *disks_page_; }
  UsbPage& usb() { return *usb_page_; }
  JobLayer& jobs() { return jobs_; }
  Gtk::Notebook& notebook() { return *notebook_; }
  Gtk::Button& menu_button() { return *menu_button_; }
  Gtk::PopoverMenu& menu() { return *menu_; }
  Gtk::Button& backup_button() { return *backup_button_; }
  Gtk::Label& disks_tab_label() { return *disks_tab_label_; }
  Gtk::Label& usb_tab_label() { return *usb_tab_label_; }

 private:
  void update_ui_texts();
  void on_backup_clicked();
  // The close request: refused, with an alert saying why, while a job runs that the end of the
  // process would cut off halfway.
  bool refuse_close_while_working();

  JobLayer& jobs_;
  Glib::RefPtr<Gtk::CssProvider> css_provider_;
  Gtk::Notebook* notebook_ = nullptr;
  Gtk::Button* menu_button_ = nullptr;
  Gtk::PopoverMenu* menu_ = nullptr;  // a child of menu_button_
  Glib::RefPtr<Gio::Menu> menu_model_;
  Gtk::Button* backup_button_ = nullptr;
  Gtk::Label* disks_tab_label_ = nullptr;
  Gtk::Label* usb_tab_label_ = nullptr;
  DisksPage* disks_page_ = nullptr;
  UsbPage* usb_page_ = nullptr;
  // Last, so that it goes first: no hot-plug event reaches a window that is being taken apart.
  std::unique_ptr<UeventMonitor> hotplug_;
};

}  // namespace kelvari
