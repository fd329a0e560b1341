#include "mount/unmount_dialog.hpp"

#include "app/main_window.hpp"

namespace kelvari {

UnmountDialog::UnmountDialog(Gtk::Window& parent, const std::string&, const std::string&,
                             std::function<void(bool)> done)
    : on_done(std::move(done)) {
  set_transient_for(parent);
}

UnmountDialog::~UnmountDialog() = default;

void KelvariWindow::open_unmount_dialog(const std::string&, const std::string&) {}

}  // namespace kelvari
