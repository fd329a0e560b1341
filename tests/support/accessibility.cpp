#include "support/accessibility.hpp"

#include <gtk/gtk.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/editable.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/togglebutton.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "support/gui.hpp"

namespace kelvari::test {

namespace {

using Role = GtkAccessibleRole;

GtkAccessible* accessible(Gtk::Widget& widget) { return GTK_ACCESSIBLE(widget.gobj()); }

Role role_of(Gtk::Widget& widget) { return gtk_accessible_get_accessible_role(accessible(widget)); }

// The toolkit's naming table, for the roles that occur in widgets: which roles may carry no
// name at all, and which take it from their content.
bool name_prohibited(Role role) {
  static const std::set<Role> roles = {
      GTK_ACCESSIBLE_ROLE_CAPTION, GTK_ACCESSIBLE_ROLE_COMMAND,      GTK_ACCESSIBLE_ROLE_COMPOSITE,
      GTK_ACCESSIBLE_ROLE_GENERIC, GTK_ACCESSIBLE_ROLE_INPUT,        GTK_ACCESSIBLE_ROLE_LANDMARK,
      GTK_ACCESSIBLE_ROLE_LEGEND,  GTK_ACCESSIBLE_ROLE_NONE,         GTK_ACCESSIBLE_ROLE_PRESENTATION,
      GTK_ACCESSIBLE_ROLE_RANGE,   GTK_ACCESSIBLE_ROLE_SECTION,      GTK_ACCESSIBLE_ROLE_SECTION_HEAD,
      GTK_ACCESSIBLE_ROLE_SELECT,  GTK_ACCESSIBLE_ROLE_STATUS,       GTK_ACCESSIBLE_ROLE_STRUCTURE,
      GTK_ACCESSIBLE_ROLE_TIME,    GTK_ACCESSIBLE_ROLE_BANNER,       GTK_ACCESSIBLE_ROLE_PARAGRAPH};
  return roles.count(role) > 0;
}

bool named_from_content(Role role) {
  static const std::set<Role> roles = {
      GTK_ACCESSIBLE_ROLE_BUTTON,       GTK_ACCESSIBLE_ROLE_CELL,      GTK_ACCESSIBLE_ROLE_CHECKBOX,
      GTK_ACCESSIBLE_ROLE_COLUMN_HEADER, GTK_ACCESSIBLE_ROLE_GRID_CELL, GTK_ACCESSIBLE_ROLE_HEADING,
      GTK_ACCESSIBLE_ROLE_LABEL,        GTK_ACCESSIBLE_ROLE_LINK,      GTK_ACCESSIBLE_ROLE_MENU_ITEM,
      GTK_ACCESSIBLE_ROLE_MENU_ITEM_CHECKBOX, GTK_ACCESSIBLE_ROLE_MENU_ITEM_RADIO, GTK_ACCESSIBLE_ROLE_OPTION,
      GTK_ACCESSIBLE_ROLE_RADIO,        GTK_ACCESSIBLE_ROLE_ROW,       GTK_ACCESSIBLE_ROLE_ROW_HEADER,
      GTK_ACCESSIBLE_ROLE_SWITCH,       GTK_ACCESSIBLE_ROLE_TAB,       GTK_ACCESSIBLE_ROLE_TOOLTIP,
      GTK_ACCESSIBLE_ROLE_TREE_ITEM,    GTK_ACCESSIBLE_ROLE_WIDGET};
  return roles.count(role) > 0;
}

// Roles that a screen reader announces as something to operate, and whose name it needs.
bool is_control(Role role) {
  static const std::set<Role> roles = {
      GTK_ACCESSIBLE_ROLE_BUTTON,    GTK_ACCESSIBLE_ROLE_CHECKBOX,   GTK_ACCESSIBLE_ROLE_COMBO_BOX,
      GTK_ACCESSIBLE_ROLE_LINK,      GTK_ACCESSIBLE_ROLE_MENU_ITEM,  GTK_ACCESSIBLE_ROLE_MENU_ITEM_CHECKBOX,
      GTK_ACCESSIBLE_ROLE_MENU_ITEM_RADIO, GTK_ACCESSIBLE_ROLE_OPTION, GTK_ACCESSIBLE_ROLE_RADIO,
      GTK_ACCESSIBLE_ROLE_SEARCH_BOX, GTK_ACCESSIBLE_ROLE_SLIDER,    GTK_ACCESSIBLE_ROLE_SPIN_BUTTON,
      GTK_ACCESSIBLE_ROLE_SWITCH,    GTK_ACCESSIBLE_ROLE_TAB,        GTK_ACCESSIBLE_ROLE_TEXT_BOX,
      GTK_ACCESSIBLE_ROLE_TOGGLE_BUTTON, GTK_ACCESSIBLE_ROLE_TREE_ITEM, GTK_ACCESSIBLE_ROLE_LABEL};
  return roles.count(role) > 0;
}

// The backend answers a check with the value it holds whenever that differs from the value
// asked about; asked about a value no widget holds, it tells the value.
std::string held_property(Gtk::Widget& widget, GtkAccessibleProperty property) {
  if (!gtk_test_accessible_has_property(accessible(widget), property)) return {};
  char* held = gtk_test_accessible_check_property(accessible(widget), property, "\x01");
  std::string value = held ? held : "";
  g_free(held);
  return value;
}

bool hidden(Gtk::Widget& widget) {
  if (!gtk_test_accessible_has_state(accessible(widget), GTK_ACCESSIBLE_STATE_HIDDEN)) return false;
  char* held = gtk_test_accessible_check_state(accessible(widget), GTK_ACCESSIBLE_STATE_HIDDEN, FALSE);
  const bool is_hidden = held != nullptr;
  g_free(held);
  return is_hidden;
}

// The widgets a relation points to. The backend tells a held reference list as type names with
// addresses ("GtkLabel<0x...>"), in order; the widgets are looked up by address in the window.
std::vector<Gtk::Widget*> related(Gtk::Widget& widget, GtkAccessibleRelation relation) {
  std::vector<Gtk::Widget*> found;
  if (!gtk_test_accessible_has_relation(accessible(widget), relation)) return found;
  char* held = gtk_test_accessible_check_relation(accessible(widget), relation, nullptr);
  const std::string text = held ? held : "";
  g_free(held);
  auto* root = dynamic_cast<Gtk::Widget*>(widget.get_root());
  std::vector<Gtk::Widget*> candidates = root ? descendants(*root) : std::vector<Gtk::Widget*>{};
  if (root) candidates.push_back(root);
  std::vector<std::pair<std::size_t, Gtk::Widget*>> placed;
  for (auto* candidate : candidates) {
    char* address = g_strdup_printf("<%p>", static_cast<void*>(candidate->gobj()));
    if (const auto at = text.find(address); at != std::string::npos) placed.emplace_back(at, candidate);
    g_free(address);
  }
  std::sort(placed.begin(), placed.end());
  for (auto& [at, candidate] : placed) found.push_back(candidate);
  return found;
}

bool just_space(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

void append(std::string& to, const std::string& text) {
  if (text.empty()) return;
  if (!to.empty()) to += ' ';
  to += text;
}

// Step 2 of the computation, for a widget reached directly, through a relation (is_ref) or as
// the content of another (is_child).
std::string text_of(Gtk::Widget& widget, bool is_ref, bool is_child, std::set<Gtk::Widget*>& visited) {
  const Role role = role_of(widget);
  if (!is_ref && hidden(widget)) return {};
  if (!name_prohibited(role)) {
    const auto labels = related(widget, GTK_ACCESSIBLE_RELATION_LABELLED_BY);
    if (!is_ref && !labels.empty()) {
      std::string name;
      for (auto* label : labels)
        if (visited.insert(label).second) append(name, text_of(*label, true, false, visited));
      return name;
    }
    if (std::string label = held_property(widget, GTK_ACCESSIBLE_PROPERTY_LABEL); !label.empty()) return label;
  }
  if ((is_child || is_ref) && role == GTK_ACCESSIBLE_ROLE_TEXT_BOX) {
    if (auto* editable = dynamic_cast<Gtk::Editable*>(&widget)) {
      const std::string text = editable->get_text();
      return just_space(text) ? std::string() : text;
    }
    return {};
  }
  if (named_from_content(role) || is_ref || is_child) {
    std::string content;
    for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling())
      append(content, text_of(*child, false, true, visited));
    if (!content.empty()) return content;
  }
  const std::string tooltip = widget.get_tooltip_text();
  return just_space(tooltip) ? std::string() : tooltip;
}

// A menu button's or drop-down's inner button carries no attributes; the toolkit names it by
// its parent.
Gtk::Widget& named_by(Gtk::Widget& widget) {
  auto* parent = widget.get_parent();
  if (parent && dynamic_cast<Gtk::ToggleButton*>(&widget) &&
      (dynamic_cast<Gtk::MenuButton*>(parent) || dynamic_cast<Gtk::DropDown*>(parent)))
    return *parent;
  return widget;
}

bool on_screen(Gtk::Widget& widget) { return widget.get_mapped(); }

std::string describe(Gtk::Widget& widget) {
  std::string text = G_OBJECT_TYPE_NAME(widget.gobj());
  std::string place;
  for (auto* up = widget.get_parent(); up && place.size() < 200; up = up->get_parent())
    place += std::string(" in ") + G_OBJECT_TYPE_NAME(up->gobj());
  std::string near;
  if (auto* parent = widget.get_parent())
    for (auto* label : find_all<Gtk::Label>(*parent))
      if (!label->get_text().empty()) {
        near = label->get_text();
        break;
      }
  return text + place + (near.empty() ? "" : " near \"" + near + "\"");
}

}  // namespace

std::string accessible_name(Gtk::Widget& widget) {
  Gtk::Widget& named = named_by(widget);
  if (name_prohibited(role_of(named))) return {};
  std::set<Gtk::Widget*> visited;
  return text_of(named, false, false, visited);
}

std::vector<std::string> unnamed_controls(Gtk::Widget& root) {
  std::vector<std::string> unnamed;
  std::set<Gtk::Widget*> checked;
  auto widgets = descendants(root);
  widgets.insert(widgets.begin(), &root);
  for (auto* widget : widgets) {
    if (!on_screen(*widget)) continue;
    if (!widget->get_focusable() && role_of(*widget) != GTK_ACCESSIBLE_ROLE_TAB) continue;
    Gtk::Widget* control = widget;
    // A part without a role of its own stands for the nearest widget around it that has one
    // (the text inside an entry for the entry).
    while (control && name_prohibited(role_of(*control))) control = control->get_parent();
    if (!control) continue;
    if (!is_control(role_of(named_by(*control))) || !checked.insert(control).second) continue;
    if (accessible_name(*control).empty()) unnamed.push_back(describe(*control));
  }
  return unnamed;
}

}  // namespace kelvari::test
