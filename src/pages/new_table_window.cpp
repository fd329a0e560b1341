/*
 * Offers the two table types in a drop-down; relabel() puts GPT at index 0 and MBR at index 1, and
 * table() and choose_table() rely on that order.
 */
#include "pages/new_table_window.hpp"

#include "pages/partition_action_texts.hpp"

namespace kelvari {

NewTableWindow::NewTableWindow(Gtk::Window& parent, const HeadingFacts& drive)
    : PartitionDialog(parent, PartitionAction::new_table, drive.disk.node) {
  table_title_ = &add_field(table_drop_down);
  relabel();
  choose_table(TableType::gpt);
}

void NewTableWindow::relabel() {
  PartitionDialog::relabel();
  table_title_->set_text_with_mnemonic(table_field_text());
  set_choices(table_drop_down, {table_type_text(TableType::gpt), table_type_text(TableType::mbr)});
}

// No selection counts as GPT, since only index 1 gives MBR.
TableType NewTableWindow::table() const { return table_drop_down.get_selected() == 1 ? TableType::mbr : TableType::gpt; }

void NewTableWindow::choose_table(TableType type) { table_drop_down.set_selected(type == TableType::mbr ? 1 : 0); }

}  // namespace kelvari
