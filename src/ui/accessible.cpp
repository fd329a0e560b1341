/*
 * Keeps each tooltip's text on the widget's own GObject, where both the query handler and
 * tooltip_of read it, so a new text needs no new handler. The button and check button setters pass
 * their text through without_mnemonic to set_accessible_name, while the label setter leaves naming
 * to the toolkit.
 */
#include "ui/accessible.hpp"

#include <gtkmm/shortcut.h>
#include <gtkmm/shortcutaction.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/shortcuttrigger.h>
#include <gtkmm/tooltip.h>

namespace kelvari {

namespace {

constexpr const char* tooltip_key = "kelvari-tooltip";

const std::string* held_tooltip(const Gtk::Widget& widget) {
  return static_cast<const std::string*>(g_object_get_data(G_OBJECT(widget.gobj()), tooltip_key));
}

}  // namespace

void set_tooltip(Gtk::Widget& widget, const std::string& text) {
  // Stored text doubles as the mark that the handler is connected, so this test must come before
  // the text is stored; later calls only replace the text.
  if (!held_tooltip(widget)) {
    widget.set_has_tooltip(true);
    widget.signal_query_tooltip().connect(
        [&widget](int, int, bool, const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
          tooltip->set_text(tooltip_of(widget));
          return true;
        },
        false);
  }
  // The widget owns the copy: GObject runs the deleter on the old string when a new one replaces
  // it, and on the last when the widget is finalized.
  g_object_set_data_full(G_OBJECT(widget.gobj()), tooltip_key, new std::string(text),
                         [](gpointer held) { delete static_cast<std::string*>(held); });
  Glib::Value<Glib::ustring> value;
  value.init(Glib::Value<Glib::ustring>::value_type());
  value.set(text);
  widget.update_property(Gtk::Accessible::Property::DESCRIPTION, value);
}

std::string tooltip_of(const Gtk::Widget& widget) {
  const std::string* text = held_tooltip(widget);
  return text ? *text : std::string();
}

void set_accessible_name(Gtk::Widget& widget, const std::string& name) {
  Glib::Value<Glib::ustring> value;
  value.init(Glib::Value<Glib::ustring>::value_type());
  value.set(name);
  widget.update_property(Gtk::Accessible::Property::LABEL, value);
}

std::string without_mnemonic(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // "_Save__as" becomes "Save_as"; a single underscore at the end is dropped too.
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
  // The null ends the list of labels, the -1 the list of relations.
  gtk_accessible_update_relation(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_RELATION_LABELLED_BY, label.gobj(),
                                 nullptr, -1);
}

void run_on_escape(Gtk::Window& window, std::function<void()> action) {
  auto controller = Gtk::ShortcutController::create();
  controller->add_shortcut(Gtk::Shortcut::create(
      Gtk::KeyvalTrigger::create(GDK_KEY_Escape),
      Gtk::CallbackAction::create([action = std::move(action)](Gtk::Widget&, const Glib::VariantBase&) {
        // The window's controller keeps action, so whatever it captures must stay valid as long.
        // Returning true stops Escape from going further.
        action();
        return true;
      })));
  window.add_controller(controller);
}

}  // namespace kelvari
