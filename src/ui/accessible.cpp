/*
 * Gives widgets the names a screen reader speaks and binds Escape on a window. label_combo_box
 * looks up the combo box's inner button once through combo_button, names it through
 * set_accessible_name, and repeats that naming from signal handlers whenever the chosen entry or
 * the label's text changes.
 */
#include "ui/accessible.hpp"

#include <gtkmm/shortcut.h>
#include <gtkmm/shortcutaction.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/shortcuttrigger.h>
#include <gtkmm/togglebutton.h>
#include <sigc++/adaptors/track_obj.h>

namespace kelvari {

namespace {

// The focusable button inside a Gtk::ComboBox, found by type: the toolkit does not hand it out.
Gtk::ToggleButton* combo_button(Gtk::Widget& widget) {
  // Depth first: a child that is no toggle button is searched itself before its next sibling.
  for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
    if (auto* button = dynamic_cast<Gtk::ToggleButton*>(child)) return button;
    if (auto* inner = combo_button(*child)) return inner;
  }
  return nullptr;
}

}  // namespace

void set_accessible_name(Gtk::Widget& widget, const std::string& name) {
  Glib::Value<Glib::ustring> value;
  value.init(Glib::Value<Glib::ustring>::value_type());
  value.set(name);
  widget.update_property(Gtk::Accessible::Property::LABEL, value);
}

void label_combo_box(Gtk::Label& label, Gtk::ComboBoxText& combo) {
  label.set_mnemonic_widget(combo);
  Gtk::ToggleButton* button = combo_button(combo);
  if (!button) return;
  auto rename = [&label, &combo, button] {
    const std::string chosen = combo.get_active_text();
    set_accessible_name(*button, label.get_text() + (chosen.empty() ? "" : " " + chosen));
  };
  rename();
  // The lambda holds bare references to both widgets; track_object disconnects it when either one
  // is destroyed.
  combo.signal_changed().connect(sigc::track_object(rename, label, combo));
  label.property_label().signal_changed().connect(sigc::track_object(rename, label, combo));
}

void run_on_escape(Gtk::Window& window, std::function<void()> action) {
  auto controller = Gtk::ShortcutController::create();
  controller->add_shortcut(Gtk::Shortcut::create(
      Gtk::KeyvalTrigger::create(GDK_KEY_Escape),
      Gtk::CallbackAction::create([action = std::move(action)](Gtk::Widget&, const Glib::VariantBase&) {
        action();
        // Tells GTK the key was handled, so it goes no further.
        return true;
      })));
  window.add_controller(controller);
}

}  // namespace kelvari
