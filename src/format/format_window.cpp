#include "format/format_window.hpp"

#include "app/main_window.hpp"

namespace kelvari {

FormatWindow::FormatWindow(Gtk::Window& parent, const std::string& dev, std::function<void()> done)
    : device(dev), on_done(std::move(done)) {
  set_transient_for(parent);
}

void FormatWindow::on_format_clicked() {}

void FormatWindow::perform_format() {}

void KelvariWindow::open_format_window(const std::string&) {}

}  // namespace kelvari
