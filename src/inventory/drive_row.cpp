/*
 * Builds the widgets of one drive row and enables them by the device's state. The constructor
 * derives one RowState from the record's flags and has_type, then sets up the widgets and their
 * click handlers: Format and Unmount are passed on as signals, while choosing a target is handled
 * in the row itself. append_drive_row creates the row, puts it in the list and writes raw pointers
 * to it into the record.
 */
#include "inventory/drive_row.hpp"

#include <giomm/file.h>
#include <gtkmm/filedialog.h>
#include <gtkmm/window.h>
#include <sigc++/adaptors/track_obj.h>

#include "core/texts.hpp"

namespace kelvari {

DriveRow::DriveRow(const Partition& record, bool has_type, const RowProbes& probes)
    : device_(record.device), mount_point_(probes.mount_point) {
  const RowState state = row_state(record.in_fstab, record.mounted, has_type);
  set_selectable(false);
  content_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  content_->set_margin(5);
  content_->add_css_class("drive-row");

  tick_box_ = Gtk::make_managed<Gtk::CheckButton>();
  tick_box_->set_sensitive(state == RowState::free);
  content_->append(*tick_box_);

  drive_line_ = Gtk::make_managed<Gtk::Label>();
  drive_line_->set_use_markup(true);
  drive_line_->set_hexpand(true);
  drive_line_->set_xalign(0);
  drive_line_->set_markup(drive_line_markup(probes.kind, device_, record.label, record.fs_type));
  drive_line_->set_tooltip_text(drive_tooltip(record.fs_type, record.uuid, probes.health));
  content_->append(*drive_line_);

  auto column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
  column->set_size_request(200, -1);
  target_title_ = Gtk::make_managed<Gtk::Label>(tr("Ziel:", "Target:"));
  target_title_->set_xalign(0);
  // The false turns mnemonics off, so the underscore of a path such as /mnt/my_disk is shown as it
  // is. The label is also where the row keeps the chosen target; no field holds it.
  target_button_ = Gtk::make_managed<Gtk::Button>(default_target(record.uuid), false);
  target_button_->set_size_request(200, -1);
  target_button_->set_halign(Gtk::Align::START);

  unmount_button_ = Gtk::make_managed<Gtk::Button>(tr("Aushängen", "Unmount"));
  unmount_button_->add_css_class("destructive-action");
  unmount_button_->set_size_request(140, -1);
  unmount_button_->set_sensitive(record.mounted);
  unmount_button_->set_tooltip_text(tr("Laufwerk aushängen", "Unmount drive"));
  unmount_button_->signal_clicked().connect([this] { signal_unmount_.emit(); });

  // Only a free row gets a click handler here. The other states replace the default target with a
  // text about the state and disable the button, so the folder chooser cannot overwrite it.
  switch (state) {
    case RowState::free:
      target_button_->signal_clicked().connect(sigc::mem_fun(*this, &DriveRow::choose_target));
      break;
    case RowState::mounted:
      target_button_->set_label(probes.shown_mount_point.empty() ? tr("(Aktiv)", "(Active)")
                                                                 : probes.shown_mount_point);
      target_button_->set_sensitive(false);
      break;
    case RowState::fstab_only:
      target_button_->set_label(tr("(In fstab, nicht aktiv)", "In fstab, not active"));
      target_button_->set_sensitive(false);
      break;
    case RowState::no_filesystem:
      target_button_->set_label(tr("(Kein Dateisystem)", "(No Filesystem)"));
      target_button_->set_sensitive(false);
      break;
  }
  column->append(*target_title_);
  column->append(*target_button_);
  content_->append(*column);

  auto buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 5);
  format_button_ = Gtk::make_managed<Gtk::Button>(tr("Formatierung", "Format"));
  format_button_->set_size_request(140, -1);
  format_button_->set_tooltip_text(tr("Löscht alle Daten!", "Erases all data!"));
  // Tests the two flags rather than the state, so a device without a detected type can still be
  // formatted.
  format_button_->set_sensitive(!record.mounted && !record.in_fstab);
  format_button_->signal_clicked().connect([this] { signal_format_.emit(); });
  buttons->append(*format_button_);
  buttons->append(*unmount_button_);
  content_->append(*buttons);

  set_child(*content_);
}

void DriveRow::choose_target() {
  // The handler below captures the dialog because select_folder_finish must be called on the
  // dialog that started the request; the capture also keeps it alive until then.
  auto dialog = Gtk::FileDialog::create();
  // Tracked by the row: when a rebuild has destroyed it, the answer is never delivered.
  auto done = [this, dialog](const Glib::RefPtr<Gio::AsyncResult>& result) {
    try {
      auto folder = dialog->select_folder_finish(result);
      // A folder without a local path cannot be mounted on; keep the previous target.
      if (folder && !folder->get_path().empty()) target_button_->set_label(folder->get_path());
    } catch (const Glib::Error&) {
      // Cancelled or failed: the previous target stays.
    }
  };
  // Outside a window the root is null, the cast gives null too, and the dialog opens without a
  // parent.
  if (auto* window = dynamic_cast<Gtk::Window*>(get_root()))
    dialog->select_folder(*window, sigc::track_object(done, *this));
  else
    dialog->select_folder(sigc::track_object(done, *this));
}

DriveRow& append_drive_row(Gtk::ListBox& list, Partition& record, bool has_type, const RowProbes& probes) {
  auto* row = Gtk::make_managed<DriveRow>(record, has_type, probes);
  list.append(*row);
  // These pointers own nothing: the row is managed by the list, so they dangle once it is removed
  // and destroyed, and the record's widgets must not be touched after that.
  record.row = row;
  record.check_button = &row->tick_box();
  record.target_button = &row->target_button();
  record.unmount_button = &row->unmount_button();
  record.row_box = &row->content();
  return *row;
}

}  // namespace kelvari
