#include "pages/drive_row.hpp"

#include <giomm/file.h>
#include <gtkmm/filedialog.h>
#include <gtkmm/window.h>
#include <sigc++/adaptors/track_obj.h>

#include "check/check.hpp"
#include "check/check_texts.hpp"
#include "core/texts.hpp"
#include "mount/mount_now.hpp"
#include "mount/safe_removal.hpp"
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

  drive_line_ = Gtk::make_managed<Gtk::Label>();
  drive_line_->set_use_markup(true);
  drive_line_->set_hexpand(true);
  drive_line_->set_xalign(0);
  content_->append(*drive_line_);

  auto column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
  column->set_size_request(200, -1);
  target_title_ = Gtk::make_managed<Gtk::Label>();
  target_title_->set_xalign(0);
  target_ = default_target(facts.uuid);
  target_button_ = Gtk::make_managed<Gtk::Button>(target_, false);
  target_button_->set_size_request(200, -1);
  target_button_->set_halign(Gtk::Align::START);

  unmount_button_ = Gtk::make_managed<Gtk::Button>();
  unmount_button_->add_css_class("destructive-action");
  unmount_button_->set_size_request(140, -1);
  // The running system's own mounts are not the user's to take away.
  unmount_button_->set_sensitive(facts.mounted && !facts.holds_system);
  unmount_button_->signal_clicked().connect([this] { signal_unmount_.emit(); });

  if (state == RowState::free) target_button_->signal_clicked().connect(sigc::mem_fun(*this, &DriveRow::choose_target));
  else target_button_->set_sensitive(false);
  column->append(*target_title_);
  column->append(*target_button_);
  content_->append(*column);

  auto buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 5);
  format_button_ = Gtk::make_managed<Gtk::Button>();
  format_button_->set_size_request(140, -1);
  format_button_->set_sensitive(!facts.mounted && !facts.in_fstab && !facts.on_system_disk);
  format_button_->signal_clicked().connect([this] { signal_format_.emit(); });
  buttons->append(*format_button_);
  buttons->append(*unmount_button_);
  actions_button_ = Gtk::make_managed<Gtk::Button>();
  actions_button_->set_icon_name("view-more-symbolic");
  buttons->append(*actions_button_);
  content_->append(*buttons);
  build_actions();

  set_child(*content_);
  relabel();
}

bool DriveRow::labelled_now() const { return labelled_english_ == is_english; }

void DriveRow::relabel() {
  const RowFacts& facts = facts_;
  labelled_english_ = is_english;
  // The box has no text of its own; a screen reader says which device it marks for mounting.
  set_accessible_name(*tick_box_, tr(facts.device + " einhängen", "Mount " + facts.device));
  // Unchanged texts are not set again: each set makes the toolkit measure the label anew.
  if (const std::string line = drive_line_markup(facts.device, facts.label, facts.fs_type); line != drive_line_->get_label())
    drive_line_->set_markup(line);
  show_tooltip();
  target_title_->set_text(tr("Ziel:", "Target:"));
  unmount_button_->set_label(tr("Aushängen", "Unmount"));

  format_button_->set_label(tr("Formatierung", "Format"));

  relabel_actions();
  switch (row_state(facts.in_fstab, facts.mounted, facts.has_type)) {
    case RowState::free:
      break;  // the target directory, a path in no language
    case RowState::mounted:
      target_button_->set_label(facts.shown_mount_point.empty() ? tr("(Aktiv)", "(Active)") : facts.shown_mount_point);
      break;
    case RowState::fstab_only:
      target_button_->set_label(tr("(In fstab, nicht aktiv)", "In fstab, not active"));
      break;
    case RowState::no_filesystem:
      target_button_->set_label(tr("(Kein Dateisystem)", "(No Filesystem)"));
      break;
  }
}

void DriveRow::build_actions() {
  auto box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
  auto add = [&](Action action, bool sensitive) {
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->add_css_class("flat");
    button->set_sensitive(sensitive);
    button->signal_clicked().connect([this, action] {
      actions_popover_->popdown();
      signal_action_.emit(action);
    });
    box->append(*button);
    action_buttons_.emplace_back(action, button);
  };
  const std::string type = facts_.fs_type.value_or("");
  const CheckOffer offer = check_offer(type, facts_.mounted, facts_.on_system_disk);
  if (offer.check_visible) add(Action::check, offer.check_sensitive);
  if (offer.repair_visible) add(Action::repair, offer.repair_sensitive);
  if (row_state(facts_.in_fstab, facts_.mounted, facts_.has_type) == RowState::fstab_only) {
    add(Action::mount_now, true);
    add(Action::remove_entry, true);
  }
  // A USB drive can be switched off once nothing of it is in use; the system's own never.
  if (facts_.kind == DriveKind::usb && !facts_.on_system_disk) add(Action::safely_remove, true);
  actions_popover_ = Gtk::make_managed<Gtk::Popover>();
  actions_popover_->set_child(*box);
  attach_popup(*actions_button_, *actions_popover_);
  actions_button_->set_sensitive(!action_buttons_.empty());
}

void DriveRow::relabel_actions() {
  const std::string name = tr("Weitere Aktionen für " + facts_.device, "More actions for " + facts_.device);
  set_accessible_name(*actions_button_, name);
  const std::string type = facts_.fs_type.value_or("");
  for (const auto& [action, button] : action_buttons_) {
    switch (action) {
      case Action::check:
      case Action::repair: {
        const CheckMode mode = action == Action::check ? CheckMode::check : CheckMode::repair;
        button->set_label(check_action_text(mode));
        break;
      }
      case Action::mount_now:
        button->set_label(mount_now_button_text());
        break;
      case Action::remove_entry:
        button->set_label(remove_entry_button_text());
        break;
      case Action::safely_remove:
        button->set_label(safe_removal_button_text());
        break;
    }
  }
}

Gtk::Button* DriveRow::action_button(Action action) {
  for (const auto& [offered, button] : action_buttons_)
    if (offered == action) return button;
  return nullptr;
}

void DriveRow::choose_target() {
  auto dialog = Gtk::FileDialog::create();
  // The program's own words: the toolkit's follow the process locale, not the language switch.
  dialog->set_title(tr("Zielordner für " + facts_.device + " wählen", "Choose the Target Folder for " + facts_.device));
  dialog->set_accept_label(tr("Auswählen", "Select"));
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
  std::vector<Gtk::Widget*> widgets{drive_line_, unmount_button_, format_button_, actions_button_};
  for (const auto& [action, button] : action_buttons_)
    if (action == Action::check || action == Action::repair) widgets.push_back(button);
  return widgets;
}

std::string DriveRow::tooltip_text(const Gtk::Widget& widget) const {
  if (&widget == drive_line_) return drive_tooltip(facts_.fs_type, facts_.uuid, health_);
  if (&widget == unmount_button_)
    return facts_.holds_system ? tr("Systemlaufwerk: Das laufende System braucht diesen Mount.",
                                    "System drive: the running system needs this mount.")
                               : tr("Laufwerk aushängen", "Unmount drive");
  if (&widget == format_button_)
    return facts_.on_system_disk ? tr("Systemlaufwerk: Das laufende System liegt darauf; es wird nicht formatiert.",
                                      "System drive: the running system lives on it; it is not formatted.")
                                 : tr("Löscht alle Daten!", "Erases all data!");
  if (&widget == actions_button_) return tr("Weitere Aktionen für " + facts_.device, "More actions for " + facts_.device);
  for (const auto& [action, button] : action_buttons_)
    if (button == &widget && (action == Action::check || action == Action::repair))
      return check_action_tooltip(action == Action::check ? CheckMode::check : CheckMode::repair,
                                  facts_.fs_type.value_or(""), facts_.mounted);
  return {};
}

bool DriveRow::is_free() const {
  return row_state(facts_.in_fstab, facts_.mounted, facts_.has_type) == RowState::free;
}

DriveRow::Choice DriveRow::choice() const {
  if (!is_free()) return {};
  return {tick_box_->get_active(), target_};
}

void DriveRow::forget_choice() {
  ++choice_round_;
  if (!is_free()) return;
  tick_box_->set_active(false);
  set_target(default_target(facts_.uuid));
}

void DriveRow::take_choice(const Choice& choice) {
  if (!is_free() || choice.target.empty()) return;
  tick_box_->set_active(choice.ticked);
  set_target(choice.target);
}

void DriveRow::set_target(const std::string& target) {
  target_ = target;
  target_button_->set_label(target);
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
