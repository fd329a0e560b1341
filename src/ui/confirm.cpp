#include "ui/confirm.hpp"

#include <gtkmm/alertdialog.h>

#include "core/texts.hpp"

namespace kelvari {

void confirm_destructive(Gtk::Window& parent, const Confirmation& question, sigc::slot<void()> on_confirm,
                         sigc::slot<void()> on_decline) {
  auto dialog = Gtk::AlertDialog::create(question.heading);
  dialog->set_detail(question.detail);
  dialog->set_buttons({tr("Abbrechen", "Cancel"), question.verb});
  // Enter, Escape and closing the dialog all answer "Cancel".
  dialog->set_default_button(0);
  dialog->set_cancel_button(0);
  // The slot keeps the dialog alive until the answer comes.
  dialog->choose(parent, [dialog, on_confirm, on_decline](Glib::RefPtr<Gio::AsyncResult>& result) {
    bool confirmed = false;
    try {
      confirmed = dialog->choose_finish(result) == 1;
    } catch (const Glib::Error&) {
      // Dismissed: nothing is destroyed.
    }
    if (confirmed) on_confirm();
    else if (on_decline) on_decline();
  });
}

}  // namespace kelvari
