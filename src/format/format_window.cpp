// The format window, built whole in its constructor, its checks and confirmation, and the start
// of the format job with its progress window.
#include "format/format_window.hpp"

#include <gtkmm/alertdialog.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/separator.h>
#include <sigc++/adaptors/track_obj.h>

#include "core/texts.hpp"
#include "core/worker.hpp"
#include "filesystems/filesystems.hpp"
#include "format/format_messages.hpp"
#include "format/labels.hpp"
#include "inventory/probes.hpp"
#include "inventory/records.hpp"
#include "ui/accessible.hpp"
#include "ui/alert.hpp"
#include "ui/retire.hpp"

namespace kelvari {

FormatWindow::FormatWindow(Gtk::Window& parent, const std::string& dev, std::function<void()> done)
    : device(dev), on_done(std::move(done)), shown_identity(read_device_identity(dev)) {
  set_title(tr("Formatieren: ", "Format: ") + device);
  set_default_size(350, 300);
  set_transient_for(parent);
  set_modal(true);

  auto box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
  box->set_margin(15);
  set_child(*box);

  auto warning = Gtk::make_managed<Gtk::Label>();
  warning->set_markup("<span foreground='red'><b>" +
                      tr("⚠ WARNUNG: Alle Daten werden gelöscht!", "⚠ WARNING: All data will be erased!") +
                      "</b></span>");
  box->append(*warning);

  // Plain text: whatever the probe returns shows literally. smartctl may take seconds on a
  // failing drive, so it is asked off the interface thread: "…" until it answers, then the
  // answer in the language the window opened in.
  const std::string status_prefix = tr("Laufwerk-Status: ", "Drive Status: ");
  auto status = Gtk::make_managed<Gtk::Label>(status_prefix + health_pending);
  status->set_xalign(0);
  box->append(*status);
  // Dropped unrun when the window is gone by the time smartctl answers.
  sigc::slot<void(Health)> show_health = sigc::track_object(
      [status, status_prefix, english = is_english](Health health) {
        status->set_text(status_prefix + health_text(health, english));
      },
      *this);
  run_in_worker<Health>([disk = device] { return smart_health(disk); },
                        [show_health](Health health) { show_health(health); }, Health::unknown);

  box->append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
  // The underscores mark mnemonics (Alt and the letter), which the toolkit underlines only while
  // Alt is held: the texts read as before.
  auto name_label = Gtk::make_managed<Gtk::Label>(tr("Neuer _Name (Label):", "New _Name (Label):"), true);
  name_label->set_mnemonic_widget(label_entry);
  box->append(*name_label);

  label_entry.set_placeholder_text(tr("z.B. Backup", "e.g. Backup"));
  // Enter in the entry asks the confirmation, as "Format Now" does.
  label_entry.set_activates_default(true);
  box->append(label_entry);

  label_note = Gtk::make_managed<Gtk::Label>();
  label_note->set_xalign(0);
  label_note->set_wrap(true);
  label_note->set_max_width_chars(40);
  label_note->set_visible(false);
  box->append(*label_note);

  auto fs_label = Gtk::make_managed<Gtk::Label>(tr("_Dateisystem:", "_Filesystem:"), true);
  box->append(*fs_label);
  for (const auto& filesystem : filesystems()) fs_combo.append(std::string(filesystem.id), std::string(filesystem.shown));
  fs_combo.set_active_id(std::string(filesystems().front().id));
  box->append(fs_combo);
  label_combo_box(*fs_label, fs_combo);

  secure_erase_check = Gtk::make_managed<Gtk::CheckButton>(tr("_Sicheres Löschen (langsam)", "_Secure Erase (slow)"), true);
  secure_erase_check->set_active(false);
  secure_erase_check->set_tooltip_text(tr("Überschreibt mit Zufallsdaten vor dem Formatieren",
                                          "Overwrites with random data before formatting"));
  box->append(*secure_erase_check);

  gpt_check = Gtk::make_managed<Gtk::CheckButton>(tr("Neue _Partitionstabelle (GPT)", "New _Partition Table (GPT)"), true);
  gpt_check->set_active(false);
  // A partition table inside a partition is nothing anyone reads.
  if (is_partition(device)) {
    gpt_check->set_sensitive(false);
    gpt_check->set_tooltip_text(tr("Nur für ein ganzes Laufwerk, nicht für eine Partition",
                                   "Only for a whole disk, not for a partition"));
  }
  box->append(*gpt_check);

  auto buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
  auto cancel = Gtk::make_managed<Gtk::Button>(tr("_Abbrechen", "_Cancel"), true);
  auto format = Gtk::make_managed<Gtk::Button>(tr("Jetzt _Formatieren", "Format N_ow"), true);
  format->add_css_class("destructive-action");
  buttons->append(*cancel);
  buttons->append(*format);
  box->append(*buttons);

  cancel->signal_clicked().connect([this] { set_visible(false); });
  format->signal_clicked().connect(sigc::mem_fun(*this, &FormatWindow::on_format_clicked));
  // Enter goes to "Format Now", which only asks; Escape is Cancel.
  set_default_widget(*format);
  run_on_escape(*this, [this] {
    if (!job_ || !job_->running()) set_visible(false);
  });
  fs_combo.signal_changed().connect(sigc::mem_fun(*this, &FormatWindow::on_filesystem_changed));
  label_entry.signal_changed().connect(sigc::mem_fun(*this, &FormatWindow::show_label_note));
  // The window stays while its format runs: the format's end comes back to it.
  signal_close_request().connect([this] { return job_ && job_->running(); }, false);
  on_filesystem_changed();
}

FormatChoices FormatWindow::choices() const {
  return {device, fs_combo.get_active_id(), label_entry.get_text(), secure_erase_check->get_active(),
          gpt_check->get_active()};
}

void FormatWindow::on_filesystem_changed() {
  if (const Filesystem* filesystem = find_filesystem(fs_combo.get_active_id().raw()))
    label_entry.set_max_length(static_cast<int>(filesystem->label.max));
  show_label_note();
}

void FormatWindow::show_label_note() {
  const Filesystem* filesystem = find_filesystem(fs_combo.get_active_id().raw());
  if (!filesystem) return;
  const std::string typed = label_entry.get_text();
  const LabelCheck check = check_label(*filesystem, typed);
  std::string note;
  if (!check.ok()) note = label_problem_text(*filesystem, check);
  else if (label_differs(typed, check)) note = label_written_text(check.written);
  label_note->set_text(note);
  label_note->set_visible(!note.empty());
}

void FormatWindow::on_format_clicked() {
  // What cannot succeed is said now, before the question whether to erase.
  const FormatChoices chosen = choices();
  if (const Refusal refusal = refuse_format(chosen)) {
    const AlertText text = refusal_text(chosen, refusal);
    show_alert(*this, text.heading, text.detail);
    return;
  }
  auto dialog = Gtk::AlertDialog::create(tr("Sicher?", "Are you sure?"));
  dialog->set_detail(tr("Alle Daten auf " + device + " werden unwiderruflich gelöscht!",
                        "All data on " + device + " will be permanently erased!"));
  dialog->set_buttons({tr("Abbrechen", "Cancel"), tr("Ja, formatieren", "Yes, format")});
  // Enter, Escape and closing the dialog all answer "Cancel".
  dialog->set_default_button(0);
  dialog->set_cancel_button(0);
  // The slot keeps the dialog alive until the answer comes, and is dropped unrun should this
  // window be destroyed first (opening another format window replaces it).
  dialog->choose(*this, sigc::track_object(
                            [this, dialog](Glib::RefPtr<Gio::AsyncResult>& result) {
                              try {
                                if (dialog->choose_finish(result) == 1 && device_still_as_shown()) perform_format();
                              } catch (const Glib::Error&) {
                                // Dismissed: nothing is formatted.
                              }
                            },
                            *this));
}

bool FormatWindow::device_still_as_shown() {
  // The confirmation may have waited for minutes, long enough to pull one stick and plug in
  // another, which the kernel may name as it named the first.
  if (same_device(shown_identity, read_device_identity(device))) return true;
  set_visible(false);
  if (on_done) on_done();
  const AlertText text = drive_changed_format_text(device);
  Gtk::Window* parent = get_transient_for();
  show_alert(parent ? *parent : *this, text.heading, text.detail);
  return false;
}

void FormatWindow::perform_format() {
  if (job_ && job_->running()) return;
  const FormatChoices chosen = choices();
  const Filesystem* filesystem = find_filesystem(chosen.type);
  if (!filesystem) return;
  progress_window = std::make_unique<FormatProgressWindow>(*this, device, *filesystem);
  progress_window->set_visible(true);
  // Both slots go with the job, which goes with this window.
  job_ = std::make_unique<FormatJob>(
      chosen, [this](const FormatProgress& progress) { progress_window->show_progress(progress); },
      [this, chosen](const FormatOutcome& outcome) { finish_format(chosen, outcome); });
}

void FormatWindow::finish_format(const FormatChoices& chosen, const FormatOutcome& outcome) {
  retire(std::move(progress_window));
  if (on_done) on_done();
  if (outcome.ok) {
    set_visible(false);
    return;
  }
  const AlertText text = format_failure_text(chosen, outcome);
  show_alert(*this, text.heading, text.detail);
}

}  // namespace kelvari
