// Process entry: refuses every user but root, then runs the application with one main window.
#include <gtkmm/application.h>
#include <unistd.h>

#include <iostream>

#include "app/main_window.hpp"

int main(int argc, char* argv[]) {
  if (getuid() != 0) {
    std::cerr << "Bitte als Root (sudo) starten!" << std::endl;
    return 1;
  }
  auto app = Gtk::Application::create(kelvari::application_id, Gio::Application::Flags::NONE);
  return app->make_window_and_run<kelvari::KelvariWindow>(argc, argv);
}
