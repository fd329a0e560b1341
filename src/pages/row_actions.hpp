// The actions of a drive row, one entry each in one table: when the row offers the action and
// whether it can be used now (from the row's facts alone), its label and tooltip (made when
// shown), and what runs when it is chosen, which hands the work to the module that does it. The
// row builds its buttons from the table, on the row or in its menu of further actions, and the
// page runs the entry that was chosen. A new action is one entry here and one module.
#pragma once

#include <string>
#include <vector>

#include "inventory/records.hpp"

namespace kelvari {

class DisksPage;

enum class RowAction {
  format,
  unmount,
  check,
  repair,
  delete_partition,
  mount_now,
  remove_entry,
  edit_options,
  safely_remove
};

struct RowOffer {
  bool shown = false;   // the row offers the action
  bool usable = false;  // it can be chosen now; otherwise it is greyed out (the tooltip says why)
};

struct RowActionEntry {
  RowAction action;
  bool on_row;              // a button of its own on the row; otherwise an entry of the row's menu
  const char* style_class;  // the button's style class, or null
  RowOffer (*offer)(const RowFacts& facts);
  std::string (*label)(const RowFacts& facts);
  std::string (*tooltip)(const RowFacts& facts);  // null: the button has none
  // Runs the action for the row's device over the page, which reads the list again after it.
  void (*run)(DisksPage& page, const RowFacts& facts);
};

// Every row action, in the order the row shows them.
const std::vector<RowActionEntry>& row_actions();
const RowActionEntry& row_action(RowAction action);

}  // namespace kelvari
