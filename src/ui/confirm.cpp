#include "ui/confirm.hpp"

#include <gtkmm/alertdialog.h>

#include "core/texts.hpp"

namespace kelvari {

void confirm_destructive(Gtk::Window& parent, const Confirmation& question, sigc::slot<void()> on_confirm) {
  auto dialog = Gtk::AlertDialog::create(question.heading);
  dialog->set_detail(question.detail);
  dialog->set_buttons({tr("Abbrechen", "Cancel"), question.verb});
  // Enter, Escape and closing the dialog all answer "Cancel".
  dialog->set_default_button(0);
  dialog->set_cancel_button(0);
  // The slot keeps the dialog alive until the answer comes.
  dialog->choose(parent, [dialog, on_confirm](Glib::RefPtr<Gio::AsyncResult>& result) {
    try {
      if (dialog->choose_finish(result) == 1) on_confirm();
    } catch (const Glib::Error&) {
      // Dismissed: nothing happens.
    }
  });
}

}  // namespace kelvari
