/*
 * Offers table type, filesystem and label for a drive, with defaults taken from its size. The
 * drop-downs hold only positions, which table() and filesystem() turn back into values. Each
 * change of filesystem or label runs update_note, and choices_work repeats that check before the
 * dialog goes on.
 */
#include "pages/restore_drive_window.hpp"

#include "filesystems/filesystems.hpp"
#include "pages/partition_action_texts.hpp"
#include "partitions/partition_changes.hpp"
#include "ui/alert.hpp"

namespace kelvari {

namespace {

// An MBR counts sectors in 32 bits: 2 TiB of 512-byte sectors.
constexpr std::uint64_t mbr_reach = (std::uint64_t{1} << 32) * 512;

}  // namespace

RestoreDriveWindow::RestoreDriveWindow(Gtk::Window& parent, const HeadingFacts& drive)
    : PartitionDialog(parent, PartitionAction::restore, drive.disk.node) {
  table_title_ = &add_field(table_drop_down);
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
  // Must come before the defaults: it fills the drop-downs, and the first filling selects entry 0.
  relabel();
  // A drive of 4,000,000,000,000 bytes exceeds the 2,199,023,255,552 of mbr_reach and gets GPT;
  // one of exactly that size still gets MBR.
  choose_table(drive.disk.size_bytes > mbr_reach ? TableType::gpt : TableType::mbr);
  choose_filesystem(restore_filesystem_for(drive.disk.size_bytes));
  label_entry.set_text("USB");
  update_note();
}

void RestoreDriveWindow::relabel() {
  PartitionDialog::relabel();
  table_title_->set_text_with_mnemonic(table_field_text());
  fs_title_->set_text_with_mnemonic(filesystem_field_text());
  label_title_->set_text_with_mnemonic(label_field_text());
  // table() and choose_table rely on this order, MBR at 0 and GPT at 1.
  set_choices(table_drop_down, {table_type_text(TableType::mbr), table_type_text(TableType::gpt)});
  std::vector<std::string> names;
  for (const auto& filesystem : filesystems()) names.emplace_back(filesystem.shown);
  set_choices(fs_drop_down, names);
  update_note();
}

TableType RestoreDriveWindow::table() const { return table_drop_down.get_selected() == 1 ? TableType::gpt : TableType::mbr; }

void RestoreDriveWindow::choose_table(TableType type) { table_drop_down.set_selected(type == TableType::gpt ? 1 : 0); }

// The names were added in the order of filesystems(), so the position finds the id. No selection
// is out of range and gives an empty string.
std::string RestoreDriveWindow::filesystem() const {
  const guint chosen = fs_drop_down.get_selected();
  return chosen < filesystems().size() ? std::string(filesystems()[chosen].id) : std::string();
}

// An unknown id returns false and leaves the choice as it was.
bool RestoreDriveWindow::choose_filesystem(const std::string& id) {
  for (std::size_t i = 0; i < filesystems().size(); ++i) {
    if (filesystems()[i].id != id) continue;
    fs_drop_down.set_selected(static_cast<guint>(i));
    return true;
  }
  return false;
}

void RestoreDriveWindow::update_note() {
  const Filesystem* chosen = find_filesystem(filesystem());
  // GTK cuts text already longer than the new limit, so switching filesystem can shorten a typed
  // label.
  if (chosen) label_entry.set_max_length(static_cast<int>(chosen->label.max));
  show_label_note(label_note, chosen, label());
}

// The alert repeats the text the check has just put in the note.
bool RestoreDriveWindow::choices_work() {
  if (show_label_note(label_note, find_filesystem(filesystem()), label())) return true;
  show_alert(*this, partition_heading(PartitionAction::restore, false), label_note.get_text());
  return false;
}

}  // namespace kelvari
