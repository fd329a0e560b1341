#include "ui/accessible.hpp"

#include <gtkmm/shortcut.h>
#include <gtkmm/shortcutaction.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/shortcuttrigger.h>

namespace kelvari {


void set_accessible_name(Gtk::Widget& widget, const std::string& name) {
  Glib::Value<Glib::ustring> value;
  value.init(Glib::Value<Glib::ustring>::value_type());
  value.set(name);
  widget.update_property(Gtk::Accessible::Property::LABEL, value);
}

std::string without_mnemonic(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '_' && i + 1 < text.size() && text[i + 1] == '_') {
      plain += '_';
      ++i;
    } else if (text[i] != '_') {
      plain += text[i];
    }
  }
  return plain;
}

void set_mnemonic_text(Gtk::Label& label, const std::string& text) { label.set_text_with_mnemonic(text); }

void set_mnemonic_text(Gtk::Button& button, const std::string& text) {
  button.set_label(text);
  button.set_use_underline(true);
  set_accessible_name(button, without_mnemonic(text));
}

void set_mnemonic_text(Gtk::CheckButton& check, const std::string& text) {
  check.set_label(text);
  check.set_use_underline(true);
  set_accessible_name(check, without_mnemonic(text));
}

void label_by(Gtk::Widget& widget, Gtk::Label& label) {
  gtk_accessible_update_relation(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_RELATION_LABELLED_BY, label.gobj(),
                                 nullptr, -1);
}

void run_on_escape(Gtk::Window& window, std::function<void()> action) {
  auto controller = Gtk::ShortcutController::create();
  controller->add_shortcut(Gtk::Shortcut::create(
      Gtk::KeyvalTrigger::create(GDK_KEY_Escape),
      Gtk::CallbackAction::create([action = std::move(action)](Gtk::Widget&, const Glib::VariantBase&) {
        action();
        return true;
      })));
  window.add_controller(controller);
}

}  // namespace kelvari
