// A row of the drive list for room on a drive that no partition uses (at least 1 MiB): its
// size, and the table actions of free space (table_actions.hpp: a new partition there), each
// offered and enabled as the drive's state allows, the reason in the tooltip of one greyed out.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <string>
#include <utility>
#include <vector>

#include "pages/drive_groups.hpp"
#include "pages/group_row.hpp"
#include "pages/table_actions.hpp"

namespace kelvari {

class FreeSpaceRow : public GroupRow {
 public:
  explicit FreeSpaceRow(const FreeSpaceFacts& facts);

  const FreeSpaceFacts& facts() const { return facts_; }
  void relabel() override;
  std::string tooltip_text(const Gtk::Widget& widget) const;

  Gtk::Label& size_label() { return *size_label_; }
  // The row's button of the action; null when the row does not offer it.
  Gtk::Button* action_button(TableAction action);
  sigc::signal<void(TableAction)>& signal_action() { return signal_action_; }

 private:
  FreeSpaceFacts facts_;
  Gtk::Label* size_label_ = nullptr;
  std::vector<std::pair<const TableActionEntry*, Gtk::Button*>> action_buttons_;
  sigc::signal<void(TableAction)> signal_action_;
};

}  // namespace kelvari
