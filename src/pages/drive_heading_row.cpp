/*
 * Shows a drive's facts as a kind tag, a title and a button with a menu of table actions. The
 * constructor makes the widgets and leaves the language-dependent texts to relabel, which can run
 * again after a language switch. The menu is filled once, by the first click or the first
 * action_button call, and a chosen entry leaves the row through signal_action_.
 */
#include "pages/drive_heading_row.hpp"

#include "pages/drive_group_texts.hpp"
#include "pages/row_texts.hpp"
#include "ui/accessible.hpp"
#include "ui/popup_button.hpp"

namespace kelvari {

DriveHeadingRow::DriveHeadingRow(const HeadingFacts& facts) : facts_(facts) {
  set_selectable(false);
  set_activatable(false);
  auto content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  content->set_margin_top(6);
  content->set_margin_start(5);
  content->set_margin_end(5);

  kind_label_ = Gtk::make_managed<Gtk::Label>();
  kind_label_->set_use_markup(true);
  kind_label_->set_markup(kind_markup(kind_tag(facts.disk.kind)));
  if (const std::string style = kind_style_class(facts.disk.kind); !style.empty()) kind_label_->add_css_class(style);
  content->append(*kind_label_);

  title_ = Gtk::make_managed<Gtk::Label>();
  title_->set_use_markup(true);
  title_->set_hexpand(true);
  title_->set_xalign(0);
  content->append(*title_);

  actions_button_ = Gtk::make_managed<Gtk::Button>();
  actions_button_->set_icon_name("view-more-symbolic");
  actions_button_->add_css_class("flat");
  // Asked here because the menu is not built yet. An action that is shown but not usable still
  // counts, so the menu can open and show it disabled.
  bool offered = false;
  for (const TableActionEntry& entry : table_actions())
    offered = offered || (!entry.on_free_space && entry.offer(facts_, nullptr).shown);
  actions_button_->set_sensitive(offered);
  popover_ = Gtk::make_managed<Gtk::Popover>();
  // Before the popup's own handler, so that the menu is there when it opens.
  actions_button_->signal_clicked().connect([this] { build_menu(); });
  attach_popup(*actions_button_, *popover_);
  content->append(*actions_button_);

  set_child(*content);
  relabel();
}

void DriveHeadingRow::relabel() {
  labelled_english_ = is_english;
  // get_label returns the text with its markup, so it compares with the new line; get_text would
  // not.
  if (const std::string line = drive_heading_markup(facts_); line != title_->get_label()) title_->set_markup(line);
  set_tooltip(*title_, tooltip_text(*title_));
  set_accessible_name(*actions_button_, drive_actions_text(facts_.disk.node));
  set_tooltip(*actions_button_, drive_actions_text(facts_.disk.node));
  relabel_menu();
}

void DriveHeadingRow::build_menu() {
  if (menu_built_) return;
  menu_built_ = true;
  auto menu = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
  for (const TableActionEntry& entry : table_actions()) {
    if (entry.on_free_space) continue;
    const RowOffer offer = entry.offer(facts_, nullptr);
    if (!offer.shown) continue;
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->add_css_class("flat");
    button->set_sensitive(offer.usable);
    const TableAction action = entry.action;
    // The popover closes before the signal goes out, so this handler touches nothing of the row
    // after the receivers have run.
    button->signal_clicked().connect([this, action] {
      popover_->popdown();
      signal_action_.emit(action);
    });
    menu->append(*button);
    // The entry's address is kept for later relabelling, so the table's entries must outlive the
    // row.
    action_buttons_.emplace_back(&entry, button);
  }
  popover_->set_child(*menu);
  relabel_menu();
}

void DriveHeadingRow::relabel_menu() {
  // Does nothing until build_menu has filled action_buttons_, which is why build_menu calls this
  // itself at its end.
  for (const auto& [entry, button] : action_buttons_) {
    button->set_label(entry->label());
    set_tooltip(*button, entry->tooltip(facts_, nullptr));
  }
}

Gtk::Button* DriveHeadingRow::action_button(TableAction action) {
  build_menu();
  for (const auto& [entry, button] : action_buttons_)
    if (entry->action == action) return button;
  return nullptr;
}

std::string DriveHeadingRow::tooltip_text(const Gtk::Widget& widget) const {
  if (&widget == title_) return drive_heading_tooltip(facts_);
  if (&widget == actions_button_) return drive_actions_text(facts_.disk.node);
  // Menu buttons are known only once the menu is built; a widget not found here gets an empty
  // text.
  for (const auto& [entry, button] : action_buttons_)
    if (button == &widget) return entry->tooltip(facts_, nullptr);
  return {};
}

}  // namespace kelvari
