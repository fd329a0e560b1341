// The unmount confirmation window and what the main window does with its answer.
#include "mount/unmount_dialog.hpp"

#include <glibmm/markup.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include "ui/alert.hpp"
#include "app/main_window.hpp"
#include "core/texts.hpp"
#include "mount/unmount.hpp"

namespace kelvari {

UnmountDialog::UnmountDialog(Gtk::Window& parent, const std::string& device, const std::string& mount_point,
                             std::function<void(bool)> done)
    : on_done(std::move(done)) {
  set_title(tr("Aushängen", "Unmount"));
  set_default_size(350, 150);
  set_transient_for(parent);
  set_modal(true);

  auto content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 15);
  content->set_margin(20);

  // Both texts come from the system and may hold markup characters; a mount point keeps the
  // kernel's "\040" for a space, which is how the user can tell it apart.
  std::string markup = "<b>" + Glib::Markup::escape_text(device) + "</b>\n";
  if (!mount_point.empty())
    markup += tr("Eingehängt unter: ", "Mounted at: ") + Glib::Markup::escape_text(mount_point);
  auto heading = Gtk::make_managed<Gtk::Label>();
  heading->set_markup(markup);
  content->append(*heading);

  auto fstab_row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
  fstab_row->set_halign(Gtk::Align::CENTER);
  remove_fstab_check = Gtk::make_managed<Gtk::CheckButton>();
  remove_fstab_check->set_active(true);
  fstab_row->append(*remove_fstab_check);
  fstab_row->append(*Gtk::make_managed<Gtk::Label>(tr("Auch aus /etc/fstab entfernen", "Also remove from /etc/fstab")));
  content->append(*fstab_row);

  auto buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
  buttons->set_halign(Gtk::Align::CENTER);
  auto cancel = Gtk::make_managed<Gtk::Button>(tr("Abbrechen", "Cancel"));
  cancel->signal_clicked().connect([this] { hide(); });
  auto unmount = Gtk::make_managed<Gtk::Button>(tr("Aushängen", "Unmount"));
  unmount->add_css_class("suggested-action");
  unmount->signal_clicked().connect([this] {
    if (on_done) on_done(remove_fstab_check->get_active());
    hide();
  });
  buttons->append(*cancel);
  buttons->append(*unmount);
  content->append(*buttons);

  set_child(*content);
}

UnmountDialog::~UnmountDialog() = default;

void finish_unmount(KelvariWindow& window, const std::string& device, bool remove_from_fstab) {
  bool fstab_updated = true;
  if (!unmount_partition(device, remove_from_fstab, fstab_updated)) {
    show_alert(window, tr("Fehler", "Error"),
               tr("Konnte Laufwerk nicht aushängen.\nMöglicherweise wird es noch verwendet?",
                  "Could not unmount drive.\nDevice may be in use?"));
    return;
  }
  window.scan_disks();
  std::string detail = tr("Laufwerk wurde ausgehängt.", "Drive has been unmounted.");
  if (!fstab_updated)
    detail += "\n" + tr("/etc/fstab konnte aber nicht aktualisiert werden; seine Einträge stehen noch darin.",
                        "But /etc/fstab could not be updated; its entries are still in it.");
  show_alert(window, tr("Erfolgreich", "Success"), detail);
}

void KelvariWindow::open_unmount_dialog(const std::string& device, const std::string& mount_point) {
  // The callback holds its own copy of the device path: the records are replaced while it runs.
  unmount_dialog = std::make_unique<UnmountDialog>(
      *this, device, mount_point, [this, device](bool remove) { finish_unmount(*this, device, remove); });
  unmount_dialog->show();
}

}  // namespace kelvari
