#include "ui/popup_button.hpp"

#include <memory>

#include <gtkmm/viewport.h>

namespace kelvari {
namespace {

Gtk::Viewport* viewport_of(Gtk::Widget& widget) {
  for (Gtk::Widget* parent = widget.get_parent(); parent; parent = parent->get_parent())
    if (auto* viewport = dynamic_cast<Gtk::Viewport*>(parent)) return viewport;
  return nullptr;
}

// Whether the button lies within the viewport that scrolls it, if one does.
bool in_view(Gtk::Widget& button) {
  Gtk::Viewport* viewport = viewport_of(button);
  if (!viewport) return true;
  graphene_rect_t bounds{};
  if (!gtk_widget_compute_bounds(button.gobj(), GTK_WIDGET(viewport->gobj()), &bounds)) return false;
  return bounds.origin.y >= 0 && bounds.origin.y + bounds.size.height <= viewport->get_height();
}

// Scrolls the button's viewport so that the button shows in the middle of it.
void scroll_to(Gtk::Widget& button) {
  Gtk::Viewport* viewport = viewport_of(button);
  if (!viewport || !viewport->get_child()) return;
  graphene_rect_t bounds{};
  if (!gtk_widget_compute_bounds(button.gobj(), viewport->get_child()->gobj(), &bounds)) return;
  const auto adjustment = viewport->get_vadjustment();
  adjustment->set_value(bounds.origin.y - (adjustment->get_page_size() - bounds.size.height) / 2);
}

}  // namespace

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
  // A screen reader activates a button wherever it is, also one that its list has scrolled out of
  // sight, and the toolkit closes a popover at once that points at what is out of view. The list
  // scrolls to the button, which takes the focus, and the popover opens on the first frame that
  // shows the button (or after a second at the latest).
  button.signal_clicked().connect([&button, &popover] {
    if (popover.get_visible()) {
      popover.popdown();
      return;
    }
    if (in_view(button)) {
      popover.popup();
      return;
    }
    scroll_to(button);
    button.grab_focus();
    auto frames = std::make_shared<int>(0);
    button.add_tick_callback([&button, &popover, frames](const Glib::RefPtr<Gdk::FrameClock>&) {
      if (!in_view(button) && ++*frames < 60) return true;
      popover.popup();
      return false;
    });
  });
}

}  // namespace kelvari
