// The modal window that pulses while an image is written to a drive.
#pragma once

#include <gtkmm/progressbar.h>
#include <gtkmm/window.h>

#include <string>

namespace kelvari {

class FlashProgressWindow : public Gtk::Window {
 public:
  FlashProgressWindow(Gtk::Window& parent, const std::string& image, const std::string& target);

  Gtk::ProgressBar* progress_bar = nullptr;
};

}  // namespace kelvari
