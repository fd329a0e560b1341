// What a screen reader would be told about a window's controls, read through the toolkit's test
// accessibility backend (GTK_A11Y=test, set by tools/with-display). The toolkit computes a
// control's name in a function it does not export, so accessible_name() follows the same steps
// (GTK 4's implementation of the W3C name computation) over what the backend shows: the
// LABELLED_BY relation, the LABEL property, the text of the content for the roles that are named
// by it, the tooltip; and the focusable button of a menu button or drop-down is named by its
// parent, as the toolkit does.
#pragma once

#include <gtkmm/widget.h>

#include <string>
#include <vector>

namespace kelvari::test {

std::string accessible_name(Gtk::Widget& widget);

// The controls in root and below that a keyboard user can reach (focusable and on screen, and
// the tabs of a notebook) and that a screen reader would announce without a name, each told by
// its type, its place and the text near it. A focusable part without a role of its own (the
// text inside an entry) counts as the control around it; containers that pass the focus on
// (scrolled windows, lists, notebooks) are not controls.
std::vector<std::string> unnamed_controls(Gtk::Widget& root);

}  // namespace kelvari::test
