// The bootable-USB page: the list of target drives, the image choice, the write-button rule,
// the checks and the confirmation before a write, and the start and the end of a write.
#include <giomm/liststore.h>
#include <gtkmm/alertdialog.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/filedialog.h>
#include <gtkmm/filefilter.h>

#include <cerrno>
#include <system_error>

#include <sigc++/adaptors/track_obj.h>

#include "app/main_window.hpp"
#include "core/devices.hpp"
#include "core/texts.hpp"
#include "flash/flash_job.hpp"
#include "flash/flash_progress_window.hpp"
#include "ui/retire.hpp"
#include "flash/flash_texts.hpp"
#include "flash/image_source.hpp"
#include "inventory/usb_targets.hpp"
#include "flash/write_target.hpp"
#include "inventory/drive_scan.hpp"
#include "inventory/system_disks.hpp"
#include "ui/alert.hpp"

namespace kelvari {

void KelvariWindow::refresh_usb_drives() {
  ++usb_fills;
  // The disk the running system lives on is never offered. It is known from the last scan of
  // the drive list (reading sysfs can wait for busy devices); only the first fill reads it.
  const SystemDisks system = last_scan ? last_scan->system : read_system_disks();
  show_usb_targets(offered_targets([&](const std::string& disk) { return system.is_system_disk(disk); }), false);
}

void KelvariWindow::show_usb_targets(const std::vector<UsbTarget>& targets, bool keep_choice) {
  // After a hot-plug event that changed none of the drives offered, the list stays as it is.
  if (keep_choice && targets == shown_usb_targets) return;
  shown_usb_targets = targets;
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
  // The images Void ships: live ISOs, and .img.xz for the ARM boards. A suffix matches in any
  // case, as VOID.ISO from a FAT stick is spelled.
  filter->set_name("Disk Images (*.iso, *.img, *.img.xz, *.raw)");
  for (const char* suffix : {"iso", "img", "img.xz", "raw"}) filter->add_suffix(suffix);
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
                              show_image_path();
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

void KelvariWindow::show_image_path() {
  // The label ellipsizes in the middle (a long path keeps its start and its file name); the
  // tooltip gives it whole.
  iso_label->set_text(iso_path);
  iso_label->set_tooltip_text(iso_path);
}

void KelvariWindow::start_flashing() {
  const std::string target = usb_combo->get_active_id();
  if (target.empty()) return;
  // What the user confirms is what is written, whatever changes on the page meanwhile.
  const std::string image = iso_path;
  // Everything that can be known to fail is refused here, before the drive is named for erasing.
  if (!is_block_device(target)) {
    show_alert(*this, tr("Fehler!", "Error!"),
               failure_detail({WriteResult::Failure::target, 0, std::system_category().message(ENOTBLK)}));
    return;
  }
  const ImageSize size = image_size(image);
  if (!size.ok()) {
    show_alert(*this, tr("Fehler!", "Error!"), failure_detail({WriteResult::Failure::image, 0, size.error}));
    return;
  }
  const DriveFacts facts = drive_facts(target);
  if (facts.size > 0 && size.bytes > facts.size) {
    show_alert(*this, tr("Das Abbild passt nicht auf das Laufwerk", "The image does not fit on the drive"),
               too_large_detail(size.bytes, target, facts));
    return;
  }

  // The drive the user is about to confirm, to be compared with the one there once they have.
  const DeviceIdentity confirmed = read_device_identity(target);
  auto dialog = Gtk::AlertDialog::create(tr("Laufwerk löschen?", "Erase the drive?"));
  dialog->set_detail(confirmation_detail(target, facts));
  dialog->set_buttons({tr("Abbrechen", "Cancel"), tr("Löschen und schreiben", "Erase and Write")});
  // Enter, Escape and closing the dialog all answer "Cancel".
  dialog->set_default_button(0);
  dialog->set_cancel_button(0);
  // The slot keeps the dialog alive until the answer comes, and is dropped unrun when the window
  // is gone by then.
  dialog->choose(*this, sigc::track_object(
                            [this, dialog, image, target, confirmed](Glib::RefPtr<Gio::AsyncResult>& result) {
                              try {
                                if (dialog->choose_finish(result) == 1) start_confirmed_write(image, target, confirmed);
                              } catch (const Glib::Error&) {
                                // Dismissed: nothing is written.
                              }
                            },
                            *this));
}

void KelvariWindow::start_confirmed_write(const std::string& image, const std::string& target,
                                          const DeviceIdentity& confirmed) {
  // The last moment before the drive is touched, and so the place for every check that the
  // drive is still the one the user confirmed: the answer may have taken long enough to pull
  // the stick and plug in another, which the kernel may name as it named the first.
  if (!same_device(confirmed, read_device_identity(target))) {
    show_alert(*this, tr("Warnung", "Warning"), drive_changed_write_detail(target));
    scan_disks();
    refresh_usb_drives();
    return;
  }
  auto monitor = std::make_shared<WriteMonitor>();
  progress_window = std::make_unique<FlashProgressWindow>(*this, target, monitor);
  progress_window->present();
  flash_button->set_sensitive(false);
  flash_spinner->start();
  WriteOptions options;
  options.verify = verify_check->get_active();
  // Dropped unrun when the window is gone by the time the write ends.
  sigc::slot<void(const WriteResult&)> finish =
      sigc::track_object([this](const WriteResult& result) { finish_flashing(result); }, *this);
  launch_flash_job(image, target, options, monitor, [finish](const WriteResult& result) { finish(result); });
}

void KelvariWindow::finish_flashing(const WriteResult& result) {
  flash_spinner->stop();
  flash_button->set_sensitive(true);
  flash_button->set_label(tr("ISO auf Stick schreiben", "Write ISO to USB"));
  retire(std::move(progress_window));
  if (result.ok()) show_alert(*this, tr("Erfolgreich!", "Success!"));
  else show_alert(*this, tr("Fehler!", "Error!"), failure_detail(result));
  scan_disks();
  refresh_usb_drives();
}

}  // namespace kelvari
