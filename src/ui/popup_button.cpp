#include "ui/popup_button.hpp"

namespace kelvari {

void attach_popup(Gtk::Button& button, Gtk::Popover& popover) {
  popover.set_parent(button);
  // A button holds only its own child; the popover it was given goes with it, before the toolkit
  // finds it left over when the button is finalized.
  button.signal_destroy().connect([&popover] { popover.unparent(); });
  // Through the toolkit's own call: "expanded" may also be undefined, so it takes no boolean GValue.
  gtk_accessible_update_property(GTK_ACCESSIBLE(button.gobj()), GTK_ACCESSIBLE_PROPERTY_HAS_POPUP, TRUE, -1);
  const auto expanded = [&button](bool open) {
    gtk_accessible_update_state(GTK_ACCESSIBLE(button.gobj()), GTK_ACCESSIBLE_STATE_EXPANDED, open, -1);
  };
  expanded(false);
  popover.signal_show().connect([expanded] { expanded(true); });
  popover.signal_closed().connect([expanded] { expanded(false); });
  button.signal_clicked().connect([&popover] {
    if (popover.get_visible()) popover.popdown();
    else popover.popup();
  });
}

}  // namespace kelvari
