// The progress window of a running partition change: the step under way (the check of the
// drive, the tools installed, the table written, the kernel told, a filesystem made) with a
// pulsing bar, since no step knows how far it has come. While the change has written nothing
// yet (the check, the installation, which may wait long for XBPS's database) it can be
// cancelled; after that it runs to its end.
#pragma once

#include <gtkmm/button.h>

#include <string>

#include "partitions/partition_changes.hpp"
#include "partitions/partition_texts.hpp"
#include "ui/job_window.hpp"

namespace kelvari {

class PartitionProgressWindow : public JobWindow {
 public:
  // Built hidden, in the language in force now; target is the drive or the partition.
  PartitionProgressWindow(Gtk::Window& parent, PartitionAction action, const std::string& target);

  void show_progress(const PartitionProgress& progress);
  void relabel() override;

  Gtk::Button* cancel_button = nullptr;
  sigc::signal<void()>& signal_cancel() { return signal_cancel_; }
  const PartitionProgress& progress() const { return progress_; }

 private:
  PartitionAction action_;
  std::string target_;
  PartitionProgress progress_;
  sigc::signal<void()> signal_cancel_;
};

}  // namespace kelvari
