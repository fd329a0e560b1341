// The bootable-USB page: the list of target drives, the image choice, the write-button rule,
// and the start and the end of a write.
#include <giomm/liststore.h>
#include <gtkmm/filedialog.h>
#include <gtkmm/filefilter.h>

#include <sigc++/adaptors/track_obj.h>

#include "app/main_window.hpp"
#include "core/texts.hpp"
#include "flash/flash_job.hpp"
#include "flash/flash_progress_window.hpp"
#include "flash/usb_targets.hpp"
#include "inventory/drive_scan.hpp"
#include "inventory/system_disks.hpp"
#include "ui/alert.hpp"

namespace kelvari {

void KelvariWindow::refresh_usb_drives() {
  // The disk the running system lives on is never offered. It is known from the last scan of
  // the drive list (reading sysfs can wait for busy devices); only the first fill reads it.
  const SystemDisks system = last_scan ? last_scan->system : read_system_disks();
  show_usb_targets(offered_targets([&](const std::string& disk) { return system.is_system_disk(disk); }), false);
}

void KelvariWindow::show_usb_targets(const std::vector<UsbTarget>& targets, bool keep_choice) {
  const std::string chosen_id = usb_combo->get_active_id();
  const std::string chosen_text = usb_combo->get_active_text();
  // Removing the active entry is a change of it: the write-button rule runs and disables the
  // button. After the Refresh button no entry is made active; the user chooses the drive again.
  usb_combo->remove_all();
  for (const auto& target : targets) usb_combo->append(target.id, target.text);
  // A hot-plug event keeps the choice while the same drive (same node, size and model) is there;
  // a target that went is cleared, and the write button follows.
  if (keep_choice && !chosen_id.empty() && usb_combo->set_active_id(chosen_id) &&
      usb_combo->get_active_text() != chosen_text)
    usb_combo->set_active(-1);
  if (flash_button) apply_flash_button_rule();  // the first fill comes before the button is made
}

void KelvariWindow::on_browse_clicked() {
  auto dialog = Gtk::FileDialog::create();
  dialog->set_title(tr("ISO Datei auswählen", "Select ISO File"));
  auto filter = Gtk::FileFilter::create();
  filter->set_name("Disk Images (*.iso)");
  filter->add_pattern("*.iso");
  auto filters = Gio::ListStore<Gtk::FileFilter>::create();
  filters->append(filter);
  dialog->set_filters(filters);
  // The slot keeps the dialog alive until the answer comes, and is dropped unanswered when the
  // window is gone by then.
  dialog->open(*this, sigc::track_object(
                          [this, dialog](const Glib::RefPtr<Gio::AsyncResult>& result) {
                            try {
                              auto file = dialog->open_finish(result);
                              if (!file) return;
                              iso_path = file->get_path();
                              iso_label->set_text(iso_path);
                              apply_flash_button_rule();
                            } catch (const Glib::Error&) {
                              // Cancelled or failed: the earlier choice stays.
                            }
                          },
                          *this));
}

void KelvariWindow::apply_flash_button_rule() {
  flash_button->set_sensitive(!iso_path.empty() && usb_combo->get_active_row_number() != -1);
}

void KelvariWindow::start_flashing() {
  const std::string target = usb_combo->get_active_id();
  if (target.empty()) return;
  progress_window = std::make_unique<FlashProgressWindow>(*this, iso_path, target);
  progress_window->present();
  flash_button->set_sensitive(false);
  flash_spinner->start();
  // Dropped unrun when the window is gone by the time the write ends.
  sigc::slot<void(int)> finish = sigc::track_object([this](int status) { finish_flashing(status); }, *this);
  launch_flash_job(iso_path, target, [finish](int status) { finish(status); });
}

void KelvariWindow::finish_flashing(int status) {
  flash_spinner->stop();
  flash_button->set_sensitive(true);
  flash_button->set_label(tr("ISO auf Stick schreiben", "Write ISO to USB"));
  if (progress_window) {
    progress_window->set_visible(false);
    progress_window.reset();
  }
  show_alert(*this, status == 0 ? tr("Erfolgreich!", "Success!") : tr("Fehler!", "Error!"));
  scan_disks();
  refresh_usb_drives();
}

}  // namespace kelvari
