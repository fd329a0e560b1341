/*
 * Builds one row of free space: a dim size label and a button for each entry of table_actions()
 * that applies to free space and that the drive's state lets the row show. The constructor settles
 * which buttons exist and whether they can be pressed; relabel() renews only their words, so a
 * changed drive needs a new row. A click emits signal_action_ with the action, and the row itself
 * changes nothing on the drive.
 */
#include "pages/free_space_row.hpp"

#include "pages/drive_group_texts.hpp"
#include "ui/accessible.hpp"

namespace kelvari {

FreeSpaceRow::FreeSpaceRow(const FreeSpaceFacts& facts) : facts_(facts) {
  set_selectable(false);
  set_activatable(false);
  auto content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  content->set_margin(5);
  // Below the drive's heading, beside its device rows' tick boxes.
  content->set_margin_start(34);
  size_label_ = Gtk::make_managed<Gtk::Label>();
  size_label_->set_hexpand(true);
  size_label_->set_xalign(0);
  size_label_->add_css_class("dim-label");
  content->append(*size_label_);
  for (const TableActionEntry& entry : table_actions()) {
    if (!entry.on_free_space) continue;
    const RowOffer offer = entry.offer(facts_.drive, &facts_.range);
    if (!offer.shown) continue;
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->set_sensitive(offer.usable);
    const TableAction action = entry.action;
    button->signal_clicked().connect([this, action] { signal_action_.emit(action); });
    content->append(*button);
    // The entry pointer stays in use for the row's whole life, in relabel() and the lookups, so
    // table_actions() must hand out entries that outlive the row.
    action_buttons_.emplace_back(&entry, button);
  }
  set_child(*content);
  relabel();
}

void FreeSpaceRow::relabel() {
  labelled_english_ = is_english;
  size_label_->set_text(free_space_text(facts_.range.size));
  for (const auto& [entry, button] : action_buttons_) {
    button->set_label(entry->label());
    set_tooltip(*button, entry->tooltip(facts_.drive, &facts_.range));
  }
}

std::string FreeSpaceRow::tooltip_text(const Gtk::Widget& widget) const {
  for (const auto& [entry, button] : action_buttons_)
    if (button == &widget) return entry->tooltip(facts_.drive, &facts_.range);
  return {};
}

Gtk::Button* FreeSpaceRow::action_button(TableAction action) {
  for (const auto& [entry, button] : action_buttons_)
    if (entry->action == action) return button;
  return nullptr;
}

}  // namespace kelvari
