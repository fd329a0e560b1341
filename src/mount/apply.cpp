#include "app/main_window.hpp"

namespace kelvari {

void KelvariWindow::on_apply_clicked() {}

}  // namespace kelvari
