// The rows of the drive list. A row is built once per scan and thrown away by the next one, so
// its handlers hold copies (the device path, the mount point, the window's address), never the
// Partition record, and the folder chooser's late answer is dropped once its row is gone.
#include "inventory/drive_row.hpp"

#include <giomm/file.h>
#include <glibmm/markup.h>
#include <gtkmm/filedialog.h>
#include <gtkmm/label.h>
#include <gtkmm/listboxrow.h>
#include <sigc++/adaptors/track_obj.h>

#include "core/lines.hpp"
#include "app/main_window.hpp"
#include "core/mounts.hpp"
#include "core/texts.hpp"
#include "inventory/block_devices.hpp"
#include "inventory/probes.hpp"

namespace kelvari {

namespace {

struct TagStyle {
  const char* open;
  const char* close;
};

TagStyle tag_style(const std::string& tag) {
  if (tag == "[USB]") return {"<span foreground='#3498db'><b>", "</b></span> "};
  if (tag == "[SSD]" || tag == "[NVMe]") return {"<span foreground='#1abc9c'><b>", "</b></span> "};
  if (tag == "[HDD]") return {"<span foreground='#e74c3c'><b>", "</b></span> "};
  return {"<b>", "</b> "};
}

// Labels come from the filesystem as raw bytes (a FAT label in a DOS code page is not UTF-8);
// markup that is not valid UTF-8 is refused whole and would leave the line empty.
std::string valid(const std::string& text) { return Glib::ustring(text).make_valid(); }

std::string escaped(const std::string& text) { return Glib::Markup::escape_text(valid(text)); }

// The target button opens a folder chooser; the chosen folder becomes the mount directory.
void choose_target(KelvariWindow* window, Gtk::Button* target) {
  auto dialog = Gtk::FileDialog::create();
  // Tracked by the button: when a rebuild has destroyed the row, the answer is never delivered.
  auto done = [dialog, target](const Glib::RefPtr<Gio::AsyncResult>& result) {
    try {
      auto folder = dialog->select_folder_finish(result);
      // A folder without a local path cannot be mounted on; keep the previous target.
      if (folder && !folder->get_path().empty()) target->set_label(folder->get_path());
    } catch (const Glib::Error&) {
    }
  };
  dialog->select_folder(*window, sigc::track_obj(done, *target));
}

}  // namespace

std::optional<Partition> partition_record(const BlockDevice& device) {
  Partition record;
  record.fs_type = device.type ? *device.type : tr("Unformatiert", "Unformatted");
  if (record.fs_type == "swap") return std::nullopt;
  record.device = device.name;
  record.uuid = device.uuid;
  record.label = device.label;
  record.in_fstab = uuid_in_fstab(record.uuid);
  record.mounted = is_mounted(record.device);
  return record;
}

bool uuid_in_fstab(const std::string& uuid) {
  if (uuid.empty()) return false;
  bool found = false;
  for_each_line(fstab_path, [&](const std::string& line) {
    found = line.find(uuid) != std::string::npos;
    return !found;
  });
  return found;
}

RowState row_state(bool in_fstab, bool mounted, bool has_type) {
  if (mounted) return RowState::mounted;
  if (in_fstab) return RowState::fstab_only;
  if (!has_type) return RowState::no_filesystem;
  return RowState::free;
}

std::string drive_line_markup(const std::string& tag, const std::string& device, const std::string& label,
                              const std::string& fs_type) {
  const TagStyle style = tag_style(tag);
  std::string markup = style.open + tag + style.close + escaped(device);
  if (!label.empty()) markup += " (" + escaped(label) + ")";
  return markup + " [" + escaped(fs_type) + "]";
}

std::string drive_tooltip(const std::string& fs_type, const std::string& uuid, const std::string& health) {
  return tr("Typ: ", "Type: ") + valid(fs_type) + "\n" + "UUID: " + (uuid.empty() ? tr("Keine", "None") : valid(uuid)) +
         "\n" + "Status: " + health;
}

std::string default_target(const std::string& uuid) {
  return uuid.empty() ? "/mnt/unknown" : "/mnt/" + uuid.substr(0, 8);
}

RowProbes probe_row(KelvariWindow& window, const Partition& record) {
  RowProbes probes;
  probes.kind = get_drive_type_label(record.device);
  probes.health = get_smart_status(record.device);
  probes.mount_point = window.get_mount_point(record.device);
  if (record.mounted) probes.shown_mount_point = window.get_mount_point(record.device);
  return probes;
}

void append_drive_row(KelvariWindow& window, Partition& record, bool has_type, const RowProbes& probes) {
  KelvariWindow* const owner = &window;
  const std::string device = record.device;
  const RowState state = row_state(record.in_fstab, record.mounted, has_type);

  auto row = Gtk::make_managed<Gtk::ListBoxRow>();
  row->set_selectable(false);
  auto row_box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  row_box->set_margin(5);
  row_box->add_css_class("drive-row");

  auto check = Gtk::make_managed<Gtk::CheckButton>();
  check->set_sensitive(state == RowState::free);
  row_box->append(*check);

  auto line = Gtk::make_managed<Gtk::Label>();
  line->set_use_markup(true);
  line->set_hexpand(true);
  line->set_xalign(0);
  line->set_markup(drive_line_markup(probes.kind, device, record.label, record.fs_type));
  line->set_tooltip_text(drive_tooltip(record.fs_type, record.uuid, probes.health));
  row_box->append(*line);

  auto column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
  column->set_size_request(200, -1);
  auto title = Gtk::make_managed<Gtk::Label>(tr("Ziel:", "Target:"));
  title->set_xalign(0);
  auto target = Gtk::make_managed<Gtk::Button>(default_target(record.uuid), false);
  target->set_size_request(200, -1);
  target->set_halign(Gtk::Align::START);

  auto unmount = Gtk::make_managed<Gtk::Button>(tr("Aushängen", "Unmount"));
  unmount->add_css_class("destructive-action");
  unmount->set_size_request(140, -1);
  unmount->set_sensitive(record.mounted);
  unmount->set_tooltip_text(tr("Laufwerk aushängen", "Unmount drive"));
  unmount->signal_clicked().connect(
      [owner, device, mount_point = probes.mount_point] { owner->open_unmount_dialog(device, mount_point); });

  switch (state) {
    case RowState::free:
      target->signal_clicked().connect([owner, target] { choose_target(owner, target); });
      break;
    case RowState::mounted:
      target->set_label(probes.shown_mount_point.empty() ? tr("(Aktiv)", "(Active)") : probes.shown_mount_point);
      target->set_sensitive(false);
      break;
    case RowState::fstab_only:
      target->set_label(tr("(In fstab, nicht aktiv)", "In fstab, not active"));
      target->set_sensitive(false);
      break;
    case RowState::no_filesystem:
      target->set_label(tr("(Kein Dateisystem)", "(No Filesystem)"));
      target->set_sensitive(false);
      break;
  }
  column->append(*title);
  column->append(*target);
  row_box->append(*column);

  auto buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 5);
  auto format = Gtk::make_managed<Gtk::Button>(tr("Formatierung", "Format"));
  format->set_size_request(140, -1);
  format->set_tooltip_text(tr("Löscht alle Daten!", "Erases all data!"));
  format->set_sensitive(!record.mounted && !record.in_fstab);
  format->signal_clicked().connect([owner, device] { owner->open_format_window(device); });
  buttons->append(*format);
  buttons->append(*unmount);
  row_box->append(*buttons);

  row->set_child(*row_box);
  window.drive_list.append(*row);
  record.check_button = check;
  record.target_button = target;
  record.unmount_button = unmount;
  record.row_box = row_box;
}

}  // namespace kelvari
