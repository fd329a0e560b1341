/*
 * Lets the user describe a partition inside one free range and hands the answers out through
 * size(), filesystem() and label(). The constructor creates the fields without words and relabel()
 * fills them, so it must run before a filesystem can be selected. A change of filesystem and
 * typing in the label both go through update_note(), and choices_work() repeats its check before
 * the dialog may go ahead.
 */
#include "pages/new_partition_window.hpp"

#include "filesystems/filesystems.hpp"
#include "pages/partition_action_texts.hpp"
#include "partitions/drive_layout.hpp"
#include "ui/accessible.hpp"
#include "ui/alert.hpp"

namespace kelvari {

NewPartitionWindow::NewPartitionWindow(Gtk::Window& parent, const FreeSpaceFacts& space)
    : PartitionDialog(parent, PartitionAction::new_partition, space.drive.disk.node), space_(space) {
  range_label_ = Gtk::make_managed<Gtk::Label>();
  range_label_->set_xalign(0);
  add_wide(*range_label_);

  all_space_check.set_active(true);
  add_wide(all_space_check);
  // Whole MiB only, rounded down: a range of 10.5 MiB gives a limit of 10.
  const double most = static_cast<double>(space.range.size / mib);
  size_spin.set_range(1, most);
  size_spin.set_increments(1, 1024);
  size_spin.set_digits(0);
  size_spin.set_value(most);
  size_spin.set_sensitive(false);
  size_title_ = &add_field(size_spin);
  all_space_check.signal_toggled().connect([this] { size_spin.set_sensitive(!all_space_check.get_active()); });

  fs_title_ = &add_field(fs_drop_down);
  label_title_ = &add_field(label_entry);
  label_entry.set_activates_default(true);
  label_note.set_xalign(0);
  label_note.set_wrap(true);
  label_note.set_max_width_chars(40);
  label_note.set_visible(false);
  add_wide(label_note);

  fs_drop_down.property_selected().signal_changed().connect([this] { update_note(); });
  label_entry.signal_changed().connect([this] { update_note(); });
  relabel();
  fs_drop_down.set_selected(0);
  update_note();
}

void NewPartitionWindow::relabel() {
  PartitionDialog::relabel();
  range_label_->set_text(free_range_text(space_.range.size, space_.range.start));
  set_mnemonic_text(all_space_check, all_free_space_text());
  size_title_->set_text_with_mnemonic(size_mib_text());
  fs_title_->set_text_with_mnemonic(filesystem_field_text());
  label_title_->set_text_with_mnemonic(label_field_text());
  std::vector<std::string> names;
  for (const auto& filesystem : filesystems()) names.emplace_back(filesystem.shown);
  names.push_back(no_filesystem_text());
  set_choices(fs_drop_down, names);
  update_note();
}

std::uint64_t NewPartitionWindow::size() const {
  // The exact range, not the spin button's value: 10.5 MiB stays 10.5 MiB here, while a typed 10
  // gives 10 * mib bytes.
  if (all_space_check.get_active()) return space_.range.size;
  return static_cast<std::uint64_t>(size_spin.get_value_as_int()) * mib;
}

std::string NewPartitionWindow::filesystem() const {
  // The row after the table's last entry is the one for no filesystem, so an index equal to the
  // table's size, or GTK's value for no selection, gives an empty id.
  const guint chosen = fs_drop_down.get_selected();
  return chosen < filesystems().size() ? std::string(filesystems()[chosen].id) : std::string();
}

bool NewPartitionWindow::choose_filesystem(const std::string& id) {
  // Runs one step past the table so that an empty id finds the last row; an unknown id leaves the
  // selection alone and returns false.
  for (std::size_t i = 0; i <= filesystems().size(); ++i) {
    if ((i < filesystems().size() ? std::string(filesystems()[i].id) : std::string()) != id) continue;
    fs_drop_down.set_selected(static_cast<guint>(i));
    return true;
  }
  return false;
}

void NewPartitionWindow::update_note() {
  const Filesystem* chosen = find_filesystem(filesystem());
  // GTK cuts text that is already longer than the new limit, so label() is read only after this.
  if (chosen) label_entry.set_max_length(static_cast<int>(chosen->label.max));
  // A partition without a filesystem has no label to give.
  label_entry.set_sensitive(chosen != nullptr);
  show_label_note(label_note, chosen, label());
}

bool NewPartitionWindow::choices_work() {
  // A label the filesystem cannot hold is said now, before the question.
  if (show_label_note(label_note, find_filesystem(filesystem()), label())) return true;
  show_alert(*this, partition_heading(PartitionAction::new_partition, false), label_note.get_text());
  return false;
}

}  // namespace kelvari
