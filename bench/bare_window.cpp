// The yardstick of the start-up benchmark: the least a gtkmm program can do to show the same
// drive list, a window whose list has one plain label per device of the same libblkid scan
// that Kelvari makes. bench_startup starts it in turn with Kelvari.
#include <gtkmm.h>

#include "inventory/block_devices.hpp"

namespace {

class BareWindow : public Gtk::Window {
 public:
  BareWindow() {
    set_title("bare gtkmm window");
    set_default_size(950, 750);
    auto scrolled = Gtk::make_managed<Gtk::ScrolledWindow>();
    auto list = Gtk::make_managed<Gtk::ListBox>();
    kelvari::for_each_block_device([&](const kelvari::BlockDevice& device) {
      list->append(*Gtk::make_managed<Gtk::Label>(device.name + " [" + device.type.value_or("") + "] " + device.uuid));
    });
    scrolled->set_child(*list);
    set_child(*scrolled);
  }
};

}  // namespace

int main(int argc, char** argv) {
  auto app = Gtk::Application::create("de.norbelt.kelvari.bench.bare");
  return app->make_window_and_run<BareWindow>(argc, argv);
}
