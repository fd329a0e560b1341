#include "pages/drive_row.hpp"

#include <giomm/file.h>
#include <gtkmm/filedialog.h>
#include <gtkmm/window.h>
#include <sigc++/adaptors/track_obj.h>

#include "core/texts.hpp"
#include "pages/drive_group_texts.hpp"
#include "mount/mount_options_texts.hpp"
#include "pages/row_actions.hpp"
#include "pages/row_texts.hpp"
#include "ui/accessible.hpp"
#include "ui/popup_button.hpp"

namespace kelvari {

DriveRow::DriveRow(const RowFacts& facts) : facts_(facts) {
  const RowState state = row_state(facts.in_fstab, facts.mounted, facts.has_type);
  set_selectable(false);
  content_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  content_->set_margin(5);
  content_->add_css_class("drive-row");

  tick_box_ = Gtk::make_managed<Gtk::CheckButton>();
  tick_box_->set_sensitive(state == RowState::free);
  content_->append(*tick_box_);

  // The kind tag in the theme's colour for it, so a dark theme reads as well as a light one.
  kind_label_ = Gtk::make_managed<Gtk::Label>();
  kind_label_->set_use_markup(true);
  kind_label_->set_markup(kind_markup(kind_tag(facts.kind)));
  if (const std::string style = kind_style_class(facts.kind); !style.empty()) kind_label_->add_css_class(style);
  content_->append(*kind_label_);

  auto lines = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
  lines->set_hexpand(true);
  lines->set_valign(Gtk::Align::CENTER);
  drive_line_ = Gtk::make_managed<Gtk::Label>();
  drive_line_->set_use_markup(true);
  drive_line_->set_xalign(0);
  lines->append(*drive_line_);
  size_label_ = Gtk::make_managed<Gtk::Label>();
  size_label_->set_xalign(0);
  size_label_->add_css_class("dim-label");
  lines->append(*size_label_);
  // Only where there is a use to show: a bar per row of hundreds costs the toolkit its measuring.
  if (facts.use) {
    use_bar_ = Gtk::make_managed<Gtk::LevelBar>();
    use_bar_->set_min_value(0);
    use_bar_->set_max_value(1);
    use_bar_->set_value(used_fraction(*facts.use));
    use_bar_->set_size_request(160, -1);
    use_bar_->set_halign(Gtk::Align::START);
    lines->append(*use_bar_);
  }
  content_->append(*lines);

  auto column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
  column->set_size_request(200, -1);
  target_title_ = Gtk::make_managed<Gtk::Label>();
  target_title_->set_xalign(0);
  target_ = default_target(facts.uuid);
  target_button_ = Gtk::make_managed<Gtk::Button>(target_, false);
  target_button_->set_size_request(200, -1);
  target_button_->set_halign(Gtk::Align::START);

  if (state == RowState::free) target_button_->signal_clicked().connect(sigc::mem_fun(*this, &DriveRow::choose_target));
  else target_button_->set_sensitive(false);
  // The options a ticked row will be mounted with, beside where.
  auto target_line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 5);
  target_line->append(*target_button_);
  options_button_ = Gtk::make_managed<Gtk::Button>();
  options_button_->set_visible(false);
  options_button_->signal_clicked().connect([this] { signal_options_.emit(); });
  target_line->append(*options_button_);
  if (state == RowState::free) tick_box_->signal_toggled().connect(sigc::mem_fun(*this, &DriveRow::show_options_button));
  column->append(*target_title_);
  column->append(*target_line);
  content_->append(*column);

  auto buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 5);
  build_actions(*buttons);
  content_->append(*buttons);

  set_child(*content_);
  relabel();
}

bool DriveRow::labelled_now() const { return labelled_english_ == is_english; }

void DriveRow::relabel() {
  const RowFacts& facts = facts_;
  labelled_english_ = is_english;
  // The box has no text of its own; a screen reader says which device it marks for mounting.
  set_accessible_name(*tick_box_, mount_tick_name(facts.device));
  // Unchanged texts are not set again: each set makes the toolkit measure the label anew.
  if (const std::string line = drive_line_markup(facts.device, facts.label, facts.fs_type); line != drive_line_->get_label())
    drive_line_->set_markup(line);
  if (const std::string size = device_size_text(facts.size_bytes, facts.use); size != size_label_->get_text()) {
    size_label_->set_text(size);
    // A screen reader says the bar by what it shows.
    if (use_bar_) set_accessible_name(*use_bar_, size);
  }
  show_tooltip();
  target_title_->set_text(target_title_text());
  options_button_->set_label(options_button_text());
  relabel_actions();
  // A free row's target is a path in no language.
  if (const RowState state = row_state(facts.in_fstab, facts.mounted, facts.has_type); state != RowState::free)
    target_button_->set_label(target_state_text(state, facts.shown_mount_point));
}

// The row's own buttons first (Format, Unmount), then the button of the menu that holds the
// others.
void DriveRow::build_actions(Gtk::Box& buttons) {
  auto menu = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
  for (const RowActionEntry& entry : row_actions()) {
    const RowOffer offer = entry.offer(facts_);
    if (!offer.shown) continue;
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->set_sensitive(offer.usable);
    if (entry.style_class) button->add_css_class(entry.style_class);
    const RowAction action = entry.action;
    if (entry.on_row) {
      button->set_size_request(140, -1);
      button->signal_clicked().connect([this, action] { signal_action_.emit(action); });
      buttons.append(*button);
    } else {
      button->add_css_class("flat");
      button->signal_clicked().connect([this, action] {
        actions_popover_->popdown();
        signal_action_.emit(action);
      });
      menu->append(*button);
    }
    action_buttons_.emplace_back(&entry, button);
  }
  actions_button_ = Gtk::make_managed<Gtk::Button>();
  actions_button_->set_icon_name("view-more-symbolic");
  buttons.append(*actions_button_);
  actions_popover_ = Gtk::make_managed<Gtk::Popover>();
  actions_popover_->set_child(*menu);
  attach_popup(*actions_button_, *actions_popover_);
  actions_button_->set_sensitive(menu->get_first_child() != nullptr);
}

void DriveRow::relabel_actions() {
  set_accessible_name(*actions_button_, more_actions_text(facts_.device));
  for (const auto& [entry, button] : action_buttons_) button->set_label(entry->label(facts_));
}

Gtk::Button* DriveRow::action_button(Action action) {
  for (const auto& [entry, button] : action_buttons_)
    if (entry->action == action) return button;
  return nullptr;
}

void DriveRow::choose_target() {
  auto dialog = Gtk::FileDialog::create();
  // The program's own words: the toolkit's follow the process locale, not the language switch.
  dialog->set_title(choose_target_title(facts_.device));
  dialog->set_accept_label(choose_target_accept());
  // Tracked by the row: when a rebuild has destroyed it, the answer is never delivered.
  // And when the row was reset since, the answer is dropped.
  auto done = [this, dialog, round = choice_round_](const Glib::RefPtr<Gio::AsyncResult>& result) {
    try {
      auto folder = dialog->select_folder_finish(result);
      // A folder without a local path cannot be mounted on; keep the previous target.
      if (round == choice_round_ && folder && !folder->get_path().empty())
        set_target(folder->get_path());
    } catch (const Glib::Error&) {
      // Cancelled or failed: the previous target stays.
    }
  };
  if (auto* window = dynamic_cast<Gtk::Window*>(get_root()))
    dialog->select_folder(*window, sigc::track_object(done, *this));
  else
    dialog->select_folder(sigc::track_object(done, *this));
}

void DriveRow::show_health(Health health) {
  if (health_ == health) return;
  health_ = health;
  show_tooltip();
}

// Each tooltip is shown when asked for and read to a screen reader as the widget's description.
void DriveRow::show_tooltip() {
  for (Gtk::Widget* widget : tooltip_widgets()) set_tooltip(*widget, tooltip_text(*widget));
}

std::vector<Gtk::Widget*> DriveRow::tooltip_widgets() {
  std::vector<Gtk::Widget*> widgets{drive_line_, actions_button_, options_button_};
  for (const auto& [entry, button] : action_buttons_)
    if (entry->tooltip) widgets.push_back(button);
  return widgets;
}

std::string DriveRow::tooltip_text(const Gtk::Widget& widget) const {
  if (&widget == drive_line_) return drive_tooltip(facts_.fs_type, facts_.uuid, health_);
  if (&widget == actions_button_) return more_actions_text(facts_.device);
  if (&widget == options_button_) return options_button_tooltip(chosen_line());
  for (const auto& [entry, button] : action_buttons_)
    if (button == &widget && entry->tooltip) return entry->tooltip(facts_);
  return {};
}

bool DriveRow::is_free() const {
  return row_state(facts_.in_fstab, facts_.mounted, facts_.has_type) == RowState::free;
}

DriveRow::Choice DriveRow::choice() const {
  if (!is_free()) return {};
  return {tick_box_->get_active(), target_, options_, options_type_};
}

void DriveRow::forget_choice() {
  ++choice_round_;
  if (!is_free()) return;
  tick_box_->set_active(false);
  options_.reset();
  options_type_.clear();
  set_target(default_target(facts_.uuid));
}

void DriveRow::take_choice(const Choice& choice) {
  if (!is_free() || choice.target.empty()) return;
  tick_box_->set_active(choice.ticked);
  options_ = choice.options;
  options_type_ = choice.options_type;
  set_target(choice.target);
}

void DriveRow::set_options(const MountOptions& options, const std::string& type) {
  if (!is_free()) return;
  options_ = options;
  options_type_ = type;
  set_tooltip(*options_button_, tooltip_text(*options_button_));
}

std::string DriveRow::chosen_line() const {
  if (!options_) return {};
  std::string line = entry_line(facts_.uuid, target_, options_type_, options_field(*options_, options_type_));
  line.pop_back();
  return line;
}

void DriveRow::show_options_button() { options_button_->set_visible(is_free() && tick_box_->get_active()); }

void DriveRow::set_target(const std::string& target) {
  target_ = target;
  target_button_->set_label(target);
  // The chosen options' line names the target.
  set_tooltip(*options_button_, tooltip_text(*options_button_));
}

DriveRow& make_drive_row(Partition& record, const RowFacts& facts) {
  auto* row = Gtk::make_managed<DriveRow>(facts);
  record.row = row;
  record.check_button = &row->tick_box();
  record.target_button = &row->target_button();
  record.unmount_button = &row->unmount_button();
  record.row_box = &row->content();
  return *row;
}

}  // namespace kelvari
