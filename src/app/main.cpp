// Process entry: refuses every user but root, hands over to a Kelvari that is already running,
// then runs the application with one main window.
#include <glibmm/main.h>
#include <gtkmm/application.h>
#include <unistd.h>

#include <iostream>

#include "app/main_window.hpp"
#include "core/fstab.hpp"
#include "core/jobs.hpp"
#include "core/language.hpp"
#include "core/single_instance.hpp"

int main(int argc, char* argv[]) {
  // German at every start, also for what is said before the toolkit starts.
  kelvari::set_language(kelvari::german);
  if (getuid() != 0) {
    std::cerr << kelvari::_("Please start as root (sudo)!") << std::endl;
    return 1;
  }
  kelvari::remove_left_fstab_files();  // what a rewrite killed halfway left beside /etc/fstab
  // The toolkit's own uniqueness works only over a session bus, which pkexec does not pass on.
  kelvari::SingleInstance instance;
  switch (instance.start()) {
    case kelvari::SingleInstance::Start::raised_other:
      return 0;
    case kelvari::SingleInstance::Start::other_not_answering:
      std::cerr << kelvari::_("Kelvari is already running but does not answer.") << std::endl;
      return 1;
    case kelvari::SingleInstance::Start::first:
    case kelvari::SingleInstance::Start::unguarded:
      break;
  }
  // Every job is stopped and waited for when the application has ended.
  kelvari::JobLayer jobs;
  auto app = Gtk::Application::create(kelvari::application_id, Gio::Application::Flags::NONE);
  // A later start's request is a second activation, which presents the window there is. The
  // asker's words may take a moment to come: they are read as a job.
  if (instance.listen_fd() >= 0)
    Glib::signal_io().connect(
        [&](Glib::IOCondition) {
          const int fd = instance.accept_request();
          if (fd >= 0)
            jobs.run<bool>([fd](const kelvari::JobContext&) { return kelvari::SingleInstance::answer_request(fd); },
                           [&app](bool raise) {
                             if (raise) app->activate();
                           },
                           false);
          return true;
        },
        instance.listen_fd(), Glib::IOCondition::IO_IN);
  // Once more after the toolkit's own start, which sets the process's locale.
  app->signal_startup().connect([] { kelvari::set_language(kelvari::german); });
  return app->make_window_and_run<kelvari::KelvariWindow>(argc, argv, jobs);
}
