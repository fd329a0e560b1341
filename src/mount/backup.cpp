#include "app/main_window.hpp"

namespace kelvari {

void KelvariWindow::on_backup_clicked() {}

}  // namespace kelvari
