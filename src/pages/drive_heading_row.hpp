// The heading of a drive in the drive list, above the rows of its devices: the drive's kind as
// the rows show it, its model, node, size and partition table, with the serial number (or what a
// device without hardware stands for) and the table's free space in its tooltip, and the menu of
// the drive's table actions (table_actions.hpp), each offered and enabled as the drive's state
// allows. A chosen action is offered as a signal, so the row knows nothing of the window that
// lists it. The menu's entries are built when it first opens.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/popover.h>

#include <string>
#include <utility>
#include <vector>

#include "pages/drive_groups.hpp"
#include "pages/group_row.hpp"
#include "pages/table_actions.hpp"

namespace kelvari {

class DriveHeadingRow : public GroupRow {
 public:
  explicit DriveHeadingRow(const HeadingFacts& facts);

  const HeadingFacts& facts() const { return facts_; }
  const std::string& drive() const { return facts_.disk.node; }
  void relabel() override;

  // The tooltip the widget shows, made now in the language in force (empty for one without).
  std::string tooltip_text(const Gtk::Widget& widget) const;

  Gtk::Label& kind_label() { return *kind_label_; }
  Gtk::Label& title() { return *title_; }
  // Opens the menu of the drive's actions; insensitive when the drive is offered none.
  Gtk::Button& actions_button() { return *actions_button_; }
  // The menu's button of the action, built now if the menu was not yet; null when the drive is
  // not offered the action.
  Gtk::Button* action_button(TableAction action);

  // Emitted when the user chooses one of the menu's actions (only while it is enabled).
  sigc::signal<void(TableAction)>& signal_action() { return signal_action_; }

 private:
  void build_menu();
  void relabel_menu();

  HeadingFacts facts_;
  Gtk::Label* kind_label_ = nullptr;
  Gtk::Label* title_ = nullptr;
  Gtk::Button* actions_button_ = nullptr;
  Gtk::Popover* popover_ = nullptr;  // a child of actions_button_
  bool menu_built_ = false;
  std::vector<std::pair<const TableActionEntry*, Gtk::Button*>> action_buttons_;
  sigc::signal<void(TableAction)> signal_action_;
};

}  // namespace kelvari
