// The actions on a drive's partition table that the drive list offers beside the rows of its
// devices, one entry each in one table, as the row actions are (row_actions.hpp): on a drive's
// heading a new partition table, making a stick a normal drive again and preparing a drive for
// installing Void, each in the heading's menu; on a free-space row a new partition in that room.
// Each entry says when it is offered and whether it can run now (from the facts alone), its
// label and tooltip (made when shown; a greyed action's tooltip says why), and what runs, which
// hands the work to the partition actions (partition_actions.hpp). The running system's drive is
// offered none of them.
#pragma once

#include <string>
#include <vector>

#include "pages/drive_groups.hpp"
#include "pages/row_actions.hpp"

namespace kelvari {

enum class TableAction { new_partition, new_table, restore, void_layout };

struct TableActionEntry {
  TableAction action;
  bool on_free_space;  // a free-space row's button; otherwise an entry of the heading's menu
  // range: the free-space row's room; null for a heading.
  RowOffer (*offer)(const HeadingFacts& drive, const FreeRange* range);
  std::string (*label)();
  std::string (*tooltip)(const HeadingFacts& drive, const FreeRange* range);
  void (*run)(DisksPage& page, const HeadingFacts& drive, const FreeRange* range);
};

// Every table action, in the order the headings and free-space rows show them.
const std::vector<TableActionEntry>& table_actions();
const TableActionEntry& table_action(TableAction action);

// Why nothing of the drive's table can change now (a device of it is mounted), or empty.
std::string table_busy_reason(const HeadingFacts& drive);

}  // namespace kelvari
