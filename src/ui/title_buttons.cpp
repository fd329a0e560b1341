#include "ui/title_buttons.hpp"

#include <gtk/gtk.h>

#include "core/texts.hpp"

namespace kelvari {

namespace {

void name_buttons_of(GtkWidget* controls) {
  for (GtkWidget* child = gtk_widget_get_first_child(controls); child; child = gtk_widget_get_next_sibling(child)) {
    if (!GTK_IS_BUTTON(child)) continue;
    std::string name, description;
    if (gtk_widget_has_css_class(child, "close")) {
      name = _("Close");
      description = _("Close the window");
    } else if (gtk_widget_has_css_class(child, "minimize")) {
      name = _("Minimize");
      description = _("Minimize the window");
    } else if (gtk_widget_has_css_class(child, "maximize")) {
      name = _("Maximize");
      description = _("Maximize the window");
    }
    // The toolkit gives each a description besides its name, also in the process locale.
    if (!name.empty())
      gtk_accessible_update_property(GTK_ACCESSIBLE(child), GTK_ACCESSIBLE_PROPERTY_LABEL, name.c_str(),
                                     GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, description.c_str(), -1);
  }
}

void on_buttons_rebuilt(GListModel*, guint, guint, guint, gpointer controls) { name_buttons_of(GTK_WIDGET(controls)); }

// Watches the controls' children once: the watch lives as long as the controls do.
void watch(GtkWidget* controls) {
  static const char* const key = "kelvari-title-buttons-watch";
  if (g_object_get_data(G_OBJECT(controls), key)) return;
  GListModel* children = gtk_widget_observe_children(controls);
  g_signal_connect(children, "items-changed", G_CALLBACK(on_buttons_rebuilt), controls);
  g_object_set_data_full(G_OBJECT(controls), key, children, g_object_unref);
}

void visit(GtkWidget* widget) {
  if (GTK_IS_WINDOW_CONTROLS(widget)) {
    watch(widget);
    name_buttons_of(widget);
    return;
  }
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
    visit(child);
}

}  // namespace

void name_title_buttons(Gtk::Window& window) {
  // The buttons sit in the title bar, never in the window's content, which may hold thousands of
  // widgets (a row for every drive).
  GtkWidget* const content = gtk_window_get_child(window.gobj());
  for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(window.gobj())); child;
       child = gtk_widget_get_next_sibling(child))
    if (child != content) visit(child);
}

}  // namespace kelvari
