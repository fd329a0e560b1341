/*
 * Shows how a job ended and lets the user pass the record on. The constructor builds the whole
 * window from the texts and the log it is given, and keeps those in heading_, detail_ and log_.
 * Copy and Save both take their text from report(), which reads these fields and not the labels,
 * so hints added for the screen stay out of it. Close, Escape, the window manager and the further
 * action all end in withdraw, after which the window cannot be shown again.
 */
#include "ui/result_window.hpp"

#include <fcntl.h>
#include <gdkmm/clipboard.h>
#include <giomm/file.h>
#include <gtkmm/box.h>
#include <gtkmm/filedialog.h>
#include <gtkmm/scrolledwindow.h>
#include <sigc++/adaptors/track_obj.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/file_io.hpp"
#include "core/texts.hpp"
#include "ui/accessible.hpp"
#include "ui/retire.hpp"

namespace kelvari {

namespace {

// Local time as YYYYMMDD-HHMMSS, which sorts by time and holds no character that a file name
// forbids. The 15 characters and the final null fit the buffer; strftime returns 0 when they would
// not, and its buffer is then not to be read, hence the empty string.
std::string file_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  char text[32];
  return std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts) ? text : "";
}

}  // namespace

// The log is moved into log_ before the body runs, so the body must read log_ and never the
// parameter. Texts are fixed here: a language switch while the window is open does not change
// them.
ResultWindow::ResultWindow(Gtk::Window& parent, const std::string& heading, const std::string& detail, StepLog log,
                           Outcome outcome, std::optional<ResultAction> action)
    : heading_(heading), detail_(detail), log_(std::move(log)) {
  set_title(heading);
  set_transient_for(parent);
  set_modal(true);
  set_default_size(560, -1);
  add_css_class("result-window");

  auto box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
  box->set_margin(20);
  heading_label_ = Gtk::make_managed<Gtk::Label>(heading);
  heading_label_->add_css_class("title-3");
  heading_label_->set_wrap(true);
  heading_label_->set_xalign(0);
  box->append(*heading_label_);

  // A copy, since the hint below is for the screen only: detail_ stays as the caller gave it, and
  // the saved file does not ask its reader to save it.
  std::string shown_detail = detail;
  // Whoever is asked for help needs what ran: the texts say where to find it.
  if (outcome == Outcome::failure && !log_.empty())
    shown_detail += (shown_detail.empty() ? "" : "\n\n") +
                    tr("Wer um Hilfe bittet, speichert die Details unten und schickt die Datei mit.",
                       "When asking for help, save the details below and send the file along.");
  detail_label_ = Gtk::make_managed<Gtk::Label>(shown_detail);
  detail_label_->set_wrap(true);
  detail_label_->set_xalign(0);
  detail_label_->set_selectable(true);
  // An invisible child takes no spacing in the box, so an empty detail leaves no gap under the
  // heading.
  detail_label_->set_visible(!shown_detail.empty());
  box->append(*detail_label_);

  details_ = Gtk::make_managed<Gtk::Expander>(tr("Details", "Details"));
  auto inside = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
  inside->set_margin_top(8);
  steps_view_ = Gtk::make_managed<Gtk::TextView>();
  steps_view_->set_editable(false);
  steps_view_->set_cursor_visible(false);
  steps_view_->set_monospace(true);
  steps_view_->set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
  // The placeholder stands only in the view; report() leaves the steps out when the log is empty.
  steps_view_->get_buffer()->set_text(log_.empty() ? tr("Es lief kein Schritt.", "No step ran.") : log_.text());
  set_accessible_name(*steps_view_, tr("Schritte", "Steps"));
  auto scrolled = Gtk::make_managed<Gtk::ScrolledWindow>();
  scrolled->set_min_content_height(220);
  scrolled->set_vexpand(true);
  scrolled->set_child(*steps_view_);
  inside->append(*scrolled);
  auto actions = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  copy_button_ = Gtk::make_managed<Gtk::Button>(tr("Kopieren", "Copy"));
  // saved_label_ is still null at this point. The handler reads it through this when clicked, by
  // which time the constructor has set it.
  copy_button_->signal_clicked().connect([this] {
    get_clipboard()->set_text(report());
    saved_label_->set_text(tr("In die Zwischenablage kopiert.", "Copied to the clipboard."));
  });
  save_button_ = Gtk::make_managed<Gtk::Button>(tr("Speichern…", "Save…"));
  save_button_->signal_clicked().connect(sigc::mem_fun(*this, &ResultWindow::on_save_clicked));
  saved_label_ = Gtk::make_managed<Gtk::Label>();
  saved_label_->set_wrap(true);
  saved_label_->set_xalign(0);
  saved_label_->set_hexpand(true);
  actions->append(*copy_button_);
  actions->append(*save_button_);
  actions->append(*saved_label_);
  inside->append(*actions);
  details_->set_child(*inside);
  details_->set_vexpand(true);
  box->append(*details_);

  auto buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  buttons->set_halign(Gtk::Align::END);
  // All three are needed: calling an empty std::function would throw. Otherwise action_button_
  // stays null, which action_button() hands on to the caller.
  if (action && action->label && action->run) {
    const std::string label = action->label();
    action_button_ = Gtk::make_managed<Gtk::Button>(label);
    set_accessible_name(*action_button_, label);
    // The next window takes this one's place: two modal windows over one parent would fight.
    action_button_->signal_clicked().connect([this, run = std::move(action->run)] {
      // withdraw destroys the window, and this closure, which owns run, can go with it. The copy
      // on the stack outlives both, so next can still be called afterwards.
      const auto next = run;
      withdraw(*this);
      next();
    });
    buttons->append(*action_button_);
  }
  close_button_ = Gtk::make_managed<Gtk::Button>(tr("Schließen", "Close"));
  close_button_->add_css_class("suggested-action");
  close_button_->signal_clicked().connect([this] { withdraw(*this); });
  buttons->append(*close_button_);
  box->append(*buttons);
  set_child(*box);
  // Enter then presses Close from widgets that activate the default, and the focus starts there
  // instead of on the selectable text above.
  set_default_widget(*close_button_);
  close_button_->grab_focus();
  run_on_escape(*this, [this] { withdraw(*this); });
  withdraw_when_closed(*this);
}

// Header, blank line, heading, the detail if there is one, then a blank line and the steps if any
// ran. The time is shown_at_, set when the window was made, so a copy and a later save carry the
// same one.
std::string ResultWindow::report() const {
  std::string text = step_log_header(shown_at_) + "\n\n" + heading_ + "\n";
  if (!detail_.empty()) text += detail_ + "\n";
  if (!log_.empty()) text += "\n" + log_.text();
  return text;
}

// An existing file is replaced. why is written only on failure and otherwise left as it was.
bool ResultWindow::save_report(const std::string& path, std::string& why) const {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // The chain stops at the first call that fails, so errno still belongs to that call. fsync
  // brings out disk errors that a buffered write would not report yet.
  bool ok = fd >= 0 && write_all(fd, report()) && ::fsync(fd) == 0;
  // Read before close, which may set errno anew.
  if (!ok) why = std::strerror(errno);
  // close can report a delayed write error. It counts only when everything before went well, so
  // that an earlier reason is not overwritten.
  if (fd >= 0 && ::close(fd) != 0 && ok) {
    why = std::strerror(errno);
    ok = false;
  }
  return ok;
}

// Returns at once: the dialog answers later through the callback, which saves and writes the
// outcome beside the buttons.
void ResultWindow::on_save_clicked() {
  auto dialog = Gtk::FileDialog::create();
  // The program's own words: the toolkit's follow the process locale, not the language switch.
  dialog->set_title(tr("Details speichern", "Save the Details"));
  dialog->set_accept_label(tr("Speichern", "Save"));
  dialog->set_initial_name("kelvari-details-" + file_stamp() + ".txt");
  // Holding dialog in the closure keeps it alive until it has answered, and save_finish has to be
  // called on the same object.
  auto saved = [this, dialog](const Glib::RefPtr<Gio::AsyncResult>& result) {
    Glib::RefPtr<Gio::File> file;
    try {
      file = dialog->save_finish(result);
    } catch (const Glib::Error&) {
      return;  // cancelled
    }
    // A place without a local path (some network locations) has nothing that open could take.
    if (!file || file->get_path().empty()) return;
    std::string why;
    if (save_report(file->get_path(), why))
      saved_label_->set_text(tr("Gespeichert in " + file->get_path(), "Saved to " + file->get_path()));
    else
      saved_label_->set_text(tr("Konnte nicht gespeichert werden: " + why, "Could not be saved: " + why));
  };
  // The tracking drops the callback when this window is destroyed before the dialog answers; it
  // would otherwise use a dangling this.
  dialog->save(*this, sigc::track_object(saved, *this));
}

// The returned reference is good only until the window closes, since nobody but the window itself
// owns it.
ResultWindow& show_result(Gtk::Window& parent, const std::string& heading, const std::string& detail, StepLog log,
                          ResultWindow::Outcome outcome, std::optional<ResultAction> action) {
  auto* window = Gtk::make_managed<ResultWindow>(parent, heading, detail, std::move(log), outcome, std::move(action));
  window->present();
  return *window;
}

}  // namespace kelvari
