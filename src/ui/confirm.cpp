#include "ui/confirm.hpp"

#include <gtkmm/alertdialog.h>

#include <functional>
#include <vector>

#include "core/texts.hpp"

namespace kelvari {

namespace {

// Asks with the buttons Cancel, then others; answer gets the index of the chosen one (0 for
// Cancel and for a dismissed question).
void ask(Gtk::Window& parent, const Confirmation& question, const std::vector<Glib::ustring>& others,
         std::function<void(int)> answer) {
  auto dialog = Gtk::AlertDialog::create(question.heading);
  dialog->set_detail(question.detail);
  std::vector<Glib::ustring> buttons{tr("Abbrechen", "Cancel")};
  buttons.insert(buttons.end(), others.begin(), others.end());
  dialog->set_buttons(buttons);
  // Enter, Escape and closing the dialog all answer "Cancel".
  dialog->set_default_button(0);
  dialog->set_cancel_button(0);
  // The slot keeps the dialog alive until the answer comes.
  dialog->choose(parent, [dialog, answer](Glib::RefPtr<Gio::AsyncResult>& result) {
    int chosen = 0;
    try {
      chosen = dialog->choose_finish(result);
    } catch (const Glib::Error&) {
      // Dismissed: nothing is destroyed.
    }
    answer(chosen);
  });
}

}  // namespace

void confirm_destructive(Gtk::Window& parent, const Confirmation& question, sigc::slot<void()> on_confirm,
                         sigc::slot<void()> on_decline) {
  ask(parent, question, {question.verb}, [on_confirm, on_decline](int chosen) {
    if (chosen == 1) on_confirm();
    else if (on_decline) on_decline();
  });
}

void confirm_destructive(Gtk::Window& parent, const Confirmation& question, const std::string& alternative,
                         sigc::slot<void()> on_confirm, sigc::slot<void()> on_alternative) {
  ask(parent, question, {alternative, question.verb}, [on_confirm, on_alternative](int chosen) {
    if (chosen == 2) on_confirm();
    else if (chosen == 1) on_alternative();
  });
}

}  // namespace kelvari
