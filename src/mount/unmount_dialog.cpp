#include "mount/unmount_dialog.hpp"

#include <glibmm/markup.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include "mount/unmount_texts.hpp"
#include "ui/accessible.hpp"
#include "ui/retire.hpp"

namespace kelvari {

UnmountDialog::UnmountDialog(Gtk::Window& parent, const std::string& device, const std::string& mount_point,
                             std::function<void(bool)> done)
    : on_done(std::move(done)), device_(device), mount_point_(mount_point) {
  set_default_size(350, 150);
  set_transient_for(parent);
  set_modal(true);

  auto content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 15);
  content->set_margin(20);
  heading_ = Gtk::make_managed<Gtk::Label>();
  content->append(*heading_);

  // The text is the check box's own label, so clicking it ticks the box and a screen reader
  // reads it as the box's name.
  remove_fstab_check = Gtk::make_managed<Gtk::CheckButton>();
  remove_fstab_check->set_active(true);
  remove_fstab_check->set_halign(Gtk::Align::CENTER);
  content->append(*remove_fstab_check);

  auto buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
  buttons->set_halign(Gtk::Align::CENTER);
  cancel_ = Gtk::make_managed<Gtk::Button>();
  // A dialog that goes leaves the toolkit's list of windows at once (ui/retire.hpp).
  cancel_->signal_clicked().connect([this] { withdraw(*this); });
  unmount_ = Gtk::make_managed<Gtk::Button>();
  unmount_->add_css_class("suggested-action");
  unmount_->signal_clicked().connect([this] {
    if (on_done) on_done(remove_fstab_check->get_active());
    withdraw(*this);
  });
  buttons->append(*cancel_);
  buttons->append(*unmount_);
  content->append(*buttons);

  set_child(*content);
  // Enter confirms, Escape is Cancel.
  set_default_widget(*unmount_);
  run_on_escape(*this, [this] { withdraw(*this); });
  withdraw_when_closed(*this);
  relabel();
}

void UnmountDialog::relabel() {
  set_title(unmount_dialog_title());
  // Both texts come from the system and may hold markup characters.
  std::string markup = "<b>" + Glib::Markup::escape_text(device_) + "</b>\n";
  if (!mount_point_.empty()) markup += mounted_at_text() + Glib::Markup::escape_text(mount_point_);
  heading_->set_markup(markup);
  set_mnemonic_text(*remove_fstab_check, also_remove_from_fstab_text());
  set_mnemonic_text(*cancel_, unmount_cancel_text());
  set_mnemonic_text(*unmount_, unmount_confirm_text());
}

UnmountDialog::~UnmountDialog() = default;

}  // namespace kelvari
