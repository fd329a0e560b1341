#include "mount/unmount_dialog.hpp"

#include <glibmm/markup.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include "core/texts.hpp"
#include "ui/accessible.hpp"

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

  // Both texts come from the system and may hold markup characters.
  std::string markup = "<b>" + Glib::Markup::escape_text(device) + "</b>\n";
  if (!mount_point.empty())
    markup += tr("Eingehängt unter: ", "Mounted at: ") + Glib::Markup::escape_text(mount_point);
  auto heading = Gtk::make_managed<Gtk::Label>();
  heading->set_markup(markup);
  content->append(*heading);

  // The text is the check box's own label, so clicking it ticks the box and a screen reader
  // reads it as the box's name. The underscores mark mnemonics, shown only while Alt is held.
  remove_fstab_check = Gtk::make_managed<Gtk::CheckButton>(
      tr("Auch aus /etc/fstab _entfernen", "Also _remove from /etc/fstab"), true);
  remove_fstab_check->set_active(true);
  remove_fstab_check->set_halign(Gtk::Align::CENTER);
  content->append(*remove_fstab_check);

  auto buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
  buttons->set_halign(Gtk::Align::CENTER);
  auto cancel = Gtk::make_managed<Gtk::Button>(tr("_Abbrechen", "_Cancel"), true);
  cancel->signal_clicked().connect([this] { set_visible(false); });
  auto unmount = Gtk::make_managed<Gtk::Button>(tr("A_ushängen", "_Unmount"), true);
  unmount->add_css_class("suggested-action");
  unmount->signal_clicked().connect([this] {
    if (on_done) on_done(remove_fstab_check->get_active());
    set_visible(false);
  });
  buttons->append(*cancel);
  buttons->append(*unmount);
  content->append(*buttons);

  set_child(*content);
  // Enter confirms, Escape is Cancel.
  set_default_widget(*unmount);
  run_on_escape(*this, [this] { set_visible(false); });
}

UnmountDialog::~UnmountDialog() = default;

}  // namespace kelvari
