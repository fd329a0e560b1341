// A menu button opened without a pointer, as a screen reader or the keyboard opens it: also when
// its list has scrolled it out of sight, its menu opens and stays open.
#include <gtest/gtest.h>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/popover.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include "support/gui.hpp"
#include "ui/popup_button.hpp"

namespace kelvari::test {
namespace {

TEST(PopupButton, OpensItsMenuWhereverItsListHasScrolledIt) {
  if (!gui_init()) GTEST_SKIP() << "needs a display";
  struct Case {
    const char* where;
    int space_before;
  };
  for (const Case& c : {Case{"in view", 0}, Case{"scrolled out of view", 3000}}) {
    SCOPED_TRACE(c.where);
    Gtk::Window window;
    window.set_default_size(300, 200);
    auto* scrolled = Gtk::make_managed<Gtk::ScrolledWindow>();
    auto* list = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    auto* space = Gtk::make_managed<Gtk::Box>();
    space->set_size_request(-1, c.space_before);
    list->append(*space);
    auto* button = Gtk::make_managed<Gtk::Button>("More");
    list->append(*button);
    scrolled->set_child(*list);
    window.set_child(*scrolled);
    auto* popover = Gtk::make_managed<Gtk::Popover>();
    popover->set_child(*Gtk::make_managed<Gtk::Button>("Check"));
    attach_popup(*button, *popover);
    window.present();
    ASSERT_TRUE(run_until([&] { return window.get_mapped() && button->get_height() > 0; }));

    button->activate();
    ASSERT_TRUE(run_until([&] { return popover->get_mapped(); }, 10000)) << "the menu did not open";
    // The toolkit closes a popover pointing outside the view at once: it must still be open.
    run_until([] { return false; }, 500);
    EXPECT_TRUE(popover->get_mapped()) << "the menu closed again by itself";
    popover->popdown();
    window.destroy();
    run_until_idle();
  }
}

}  // namespace
}  // namespace kelvari::test
