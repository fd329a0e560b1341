/*
 * Builds the frame the partition dialogs share, with helpers for their fields. The constructor
 * leaves the texts empty, so a derived dialog adds its rows with add_field and add_wide and then
 * calls relabel itself. The go button, or Enter, runs choices_work and emits go_ only when that
 * returns true; otherwise nothing is emitted and the dialog stays open for a correction.
 */
#include "pages/partition_dialog.hpp"

#include <glibmm/markup.h>
#include <gtkmm/stringlist.h>

#include "filesystems/filesystems.hpp"
#include "format/format_texts.hpp"
#include "format/labels.hpp"
#include "pages/partition_action_texts.hpp"
#include "ui/accessible.hpp"
#include "ui/retire.hpp"

namespace kelvari {

PartitionDialog::PartitionDialog(Gtk::Window& parent, PartitionAction action, const std::string& drive)
    : action_(action), drive_(drive) {
  set_transient_for(parent);
  set_modal(true);
  set_default_size(420, -1);
  set_resizable(false);

  auto box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
  box->set_margin(18);
  intro_ = Gtk::make_managed<Gtk::Label>();
  intro_->set_wrap(true);
  intro_->set_max_width_chars(50);
  intro_->set_xalign(0);
  box->append(*intro_);
  form_ = Gtk::make_managed<Gtk::Grid>();
  form_->set_row_spacing(8);
  form_->set_column_spacing(10);
  box->append(*form_);

  auto buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
  buttons->set_halign(Gtk::Align::END);
  cancel_button_ = Gtk::make_managed<Gtk::Button>();
  go_button_ = Gtk::make_managed<Gtk::Button>();
  go_button_->add_css_class("destructive-action");
  buttons->append(*cancel_button_);
  buttons->append(*go_button_);
  box->append(*buttons);
  set_child(*box);

  // Enter goes on to the question, which only asks; Escape and Cancel withdraw the dialog
  // (ui/retire.hpp), which its owner lets go of later.
  set_default_widget(*go_button_);
  cancel_button_->signal_clicked().connect([this] { withdraw(*this); });
  go_button_->signal_clicked().connect([this] {
    if (choices_work()) go_.emit();
  });
  run_on_escape(*this, [this] { withdraw(*this); });
  withdraw_when_closed(*this);
}

void PartitionDialog::relabel() {
  set_title(partition_dialog_title(action_, drive_));
  // set_markup parses its text, so a bare & or < in the intro would make the markup invalid unless
  // escaped.
  intro_->set_markup("<b>" + Glib::Markup::escape_text(partition_dialog_intro(action_, drive_)) + "</b>");
  set_mnemonic_text(*cancel_button_, partition_cancel_text());
  set_mnemonic_text(*go_button_, partition_dialog_button(action_));
}

void PartitionDialog::set_waiting(bool waiting) { go_button_->set_sensitive(!waiting); }

// Puts title and field side by side in the next free row. The returned title is still empty; the
// caller keeps the reference to fill it in relabel.
Gtk::Label& PartitionDialog::add_field(Gtk::Widget& field) {
  auto* title = Gtk::make_managed<Gtk::Label>();
  title->set_xalign(0);
  title->set_mnemonic_widget(field);
  label_by(field, *title);
  field.set_hexpand(true);
  form_->attach(*title, 0, form_rows_);
  form_->attach(field, 1, form_rows_);
  ++form_rows_;
  return *title;
}

void PartitionDialog::add_wide(Gtk::Widget& widget) {
  form_->attach(widget, 0, form_rows_, 2, 1);
  ++form_rows_;
}

void set_choices(Gtk::DropDown& drop_down, const std::vector<std::string>& entries) {
  std::vector<Glib::ustring> texts(entries.begin(), entries.end());
  // Read before the splice, which can move the selection.
  const guint chosen = drop_down.get_selected();
  auto model = std::dynamic_pointer_cast<Gtk::StringList>(drop_down.get_model());
  if (!model) {
    drop_down.set_model(Gtk::StringList::create(texts));
    drop_down.set_selected(0);
    return;
  }
  // The same entries change nothing; new words replace the old ones in place.
  bool same = model->get_n_items() == texts.size();
  for (guint i = 0; same && i < texts.size(); ++i) same = model->get_string(i) == texts[i];
  if (same) return;
  model->splice(0, model->get_n_items(), texts);
  // The choice is restored by index, so the entries must keep their order between languages. With
  // index 2 chosen, three new entries keep it, while two fall back to 0, as does no selection,
  // which GTK reports as the largest guint.
  drop_down.set_selected(chosen < texts.size() ? chosen : 0);
}

// A null filesystem hides the note and counts as working. A label that would be written
// differently gets a note but still returns true.
bool show_label_note(Gtk::Label& note, const Filesystem* filesystem, const std::string& typed) {
  std::string text;
  bool works = true;
  if (filesystem) {
    const LabelCheck check = check_label(*filesystem, typed);
    works = check.ok();
    if (!works) text = label_problem_text(*filesystem, check);
    else if (label_differs(typed, check)) text = label_written_text(check.written);
  }
  note.set_text(text);
  note.set_visible(!text.empty());
  return works;
}

}  // namespace kelvari
