#include "mount/unmount_dialog.hpp"

#include <glibmm/markup.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include "core/texts.hpp"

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

}  // namespace kelvari
