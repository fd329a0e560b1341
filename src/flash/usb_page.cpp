// The bootable-USB page: the list of target drives, the image choice and the write-button rule.
#include "app/main_window.hpp"

namespace kelvari {

void KelvariWindow::refresh_usb_drives() {}

void KelvariWindow::on_browse_clicked() {}

void KelvariWindow::apply_flash_button_rule() {
  flash_button->set_sensitive(!iso_path.empty() && usb_combo->get_active_row_number() != -1);
}

void KelvariWindow::start_flashing() {}

}  // namespace kelvari
