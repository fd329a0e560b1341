// One row of the drive list as a widget: the tick box, the drive's kind, the drive line with its
// tooltip and below it the device's size (for a mounted filesystem how full it is, with a level
// bar), the target directory's title and button (with the Options button of a ticked free
// row, whose choices the row keeps for Apply), and the row's actions from the table of row
// actions (row_actions.hpp): Format and Unmount as buttons of their own, the others in a menu of
// further actions, each offered and enabled as the device's state allows. A row is built at once
// from what the rebuild knows; the drive's SMART health, which takes a query of the drive, is
// shown as pending until it answers. A chosen action is offered as a signal, so the row knows
// nothing of the window that lists it.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/label.h>
#include <gtkmm/levelbar.h>
#include <gtkmm/listbox.h>
#include <gtkmm/listboxrow.h>
#include <gtkmm/popover.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "inventory/probes.hpp"
#include "inventory/records.hpp"
#include "mount/mount_options.hpp"
#include "pages/row_actions.hpp"

namespace kelvari {

class DriveRow : public Gtk::ListBoxRow {
 public:
  using Action = RowAction;

  // The row of a device with these facts. Its texts take the language in force now. A free
  // row's target button opens a folder chooser whose choice becomes the target.
  explicit DriveRow(const RowFacts& facts);

  const std::string& device() const { return facts_.device; }
  const RowFacts& facts() const { return facts_; }
  // Where the device was mounted when the row was built (the path itself), or empty.
  const std::string& mount_point() const { return facts_.mount_point; }

  // The tooltip the widget of this row shows, made now in the language in force (empty for a
  // widget without one).
  std::string tooltip_text(const Gtk::Widget& widget) const;

  // What the drive's SMART query found.
  void show_health(Health health);
  // Every text again, in the language in force now; the facts, the user's tick and target stay.
  void relabel();
  // Whether the row's texts are in the language in force.
  bool labelled_now() const;

  // What the user set on a free row: the tick, the target directory and the options chosen in the
  // options form (with the type field they were chosen for; none: Apply's defaults).
  struct Choice {
    bool ticked = false;
    std::string target;
    std::optional<MountOptions> options = std::nullopt;
    std::string options_type = {};
  };
  Choice choice() const;
  // Takes over what the user set on the row this one replaces; only a free row has anything to
  // take.
  void take_choice(const Choice& choice);
  // Back to what a new row shows: no tick, the default target, and a folder chooser still open
  // changes nothing any more.
  void forget_choice();
  // The options the form handed back for a free row, for the fstab line of this type.
  void set_options(const MountOptions& options, const std::string& type);
  // The line Apply will append with the chosen options; empty without any.
  std::string chosen_line() const;

  Gtk::CheckButton& tick_box() { return *tick_box_; }
  Gtk::Label& kind_label() { return *kind_label_; }
  Gtk::Label& drive_line() { return *drive_line_; }
  // The size, or how full the mounted filesystem is; the bar shows the share in use (null for
  // a row without a filesystem's use).
  Gtk::Label& size_label() { return *size_label_; }
  Gtk::LevelBar* use_bar() { return use_bar_; }
  Gtk::Label& target_title() { return *target_title_; }
  // The target directory of a free row; empty for any other.
  const std::string& target() const { return target_; }
  // Its label is the target directory of a free row, otherwise the row's state.
  Gtk::Button& target_button() { return *target_button_; }
  // Beside the target of a ticked free row: opens the options form.
  Gtk::Button& options_button() { return *options_button_; }
  Gtk::Button& format_button() { return *action_button(Action::format); }
  Gtk::Button& unmount_button() { return *action_button(Action::unmount); }
  Gtk::Box& content() { return *content_; }

  // Emitted when the user chooses one of the row's actions (only while it is enabled).
  sigc::signal<void(Action)>& signal_action() { return signal_action_; }
  // Emitted when the user presses the Options button.
  sigc::signal<void()>& signal_options() { return signal_options_; }
  // The button that opens the menu of further actions. A plain button with a popover of its own,
  // not a Gtk::MenuButton: the toolkit gives a menu button no action a screen reader can perform
  // (it is no GtkButton; only its unnamed inner toggle button can be clicked), so a screen
  // reader user would hear the button's name and could not open it.
  Gtk::Button& actions_button() { return *actions_button_; }
  // The button of the action, on the row or in its menu; null when the row does not offer it.
  Gtk::Button* action_button(Action action);

 private:
  void choose_target();
  bool is_free() const;
  void show_tooltip();
  std::vector<Gtk::Widget*> tooltip_widgets();
  void set_target(const std::string& target);
  void show_options_button();
  void build_actions(Gtk::Box& buttons);
  void relabel_actions();

  RowFacts facts_;
  std::optional<Health> health_;
  bool labelled_english_ = false;  // the language of the row's texts
  std::string target_;  // a free row's target directory, as the user chose it or by default
  unsigned choice_round_ = 0;
  Gtk::Box* content_ = nullptr;
  Gtk::CheckButton* tick_box_ = nullptr;
  Gtk::Label* kind_label_ = nullptr;
  Gtk::Label* drive_line_ = nullptr;
  Gtk::Label* size_label_ = nullptr;
  Gtk::LevelBar* use_bar_ = nullptr;
  Gtk::Label* target_title_ = nullptr;
  Gtk::Button* target_button_ = nullptr;
  Gtk::Button* options_button_ = nullptr;
  std::optional<MountOptions> options_;
  std::string options_type_;
  sigc::signal<void(Action)> signal_action_;
  sigc::signal<void()> signal_options_;
  Gtk::Button* actions_button_ = nullptr;
  Gtk::Popover* actions_popover_ = nullptr;  // a child of actions_button_
  // The buttons of the actions the row offers, with their table entries, in the table's order.
  std::vector<std::pair<const RowActionEntry*, Gtk::Button*>> action_buttons_;
};

// Makes the row widget for a record and stores the row and its widgets in the record; the
// caller puts it into the list.
DriveRow& make_drive_row(Partition& record, const RowFacts& facts);

}  // namespace kelvari
