#include "flash/flash_progress_window.hpp"

namespace kelvari {

FlashProgressWindow::FlashProgressWindow(Gtk::Window& parent, const std::string&, const std::string&) {
  set_transient_for(parent);
}

}  // namespace kelvari
