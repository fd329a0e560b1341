// The format window, built whole in its constructor, its checks and confirmation, and the start
// of the format job with its progress window.
#include "format/format_window.hpp"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/separator.h>
#include <gtkmm/stringlist.h>
#include <sigc++/adaptors/track_obj.h>

#include "core/texts.hpp"
#include "filesystems/filesystems.hpp"
#include "format/format_texts.hpp"
#include "format/labels.hpp"
#include "inventory/probes.hpp"
#include "inventory/records.hpp"
#include "ui/accessible.hpp"
#include "ui/alert.hpp"
#include "ui/confirm.hpp"
#include "ui/result_window.hpp"
#include "ui/retire.hpp"

namespace kelvari {

FormatWindow::FormatWindow(Gtk::Window& parent, JobLayer& jobs, const std::string& dev, const DeviceIdentity& shown,
                           std::function<void()> done)
    : device(dev), on_done(std::move(done)), shown_identity(shown), jobs_(jobs) {
  set_default_size(350, 300);
  set_transient_for(parent);
  set_modal(true);

  auto box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
  box->set_margin(15);
  set_child(*box);

  warning_ = Gtk::make_managed<Gtk::Label>();
  // The theme's colour for errors, which reads in a dark theme as well.
  warning_->add_css_class("error");
  box->append(*warning_);

  // Plain text: whatever the probe returns shows literally. smartctl may take seconds on a
  // failing drive, so it is asked off the interface thread: "…" until it answers.
  status_ = Gtk::make_managed<Gtk::Label>();
  status_->set_xalign(0);
  box->append(*status_);
  // Dropped unrun when the window is gone by the time smartctl answers.
  sigc::slot<void(Health)> show_health = sigc::track_object(
      [this](Health health) {
        health_ = health;
        show_status();
      },
      *this);
  jobs_.run<Health>([disk = device](const JobContext&) { return smart_health(disk); },
                    [show_health](Health health) { show_health(health); }, Health::unknown);

  box->append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
  name_label_ = Gtk::make_managed<Gtk::Label>();
  name_label_->set_mnemonic_widget(label_entry);
  box->append(*name_label_);

  // Enter in the entry asks the confirmation, as "Format Now" does.
  label_entry.set_activates_default(true);
  box->append(label_entry);

  label_note = Gtk::make_managed<Gtk::Label>();
  label_note->set_xalign(0);
  label_note->set_wrap(true);
  label_note->set_max_width_chars(40);
  label_note->set_visible(false);
  box->append(*label_note);

  fs_label_ = Gtk::make_managed<Gtk::Label>();
  box->append(*fs_label_);
  std::vector<Glib::ustring> names;
  for (const auto& filesystem : filesystems()) names.emplace_back(std::string(filesystem.shown));
  fs_drop_down.set_model(Gtk::StringList::create(names));
  fs_drop_down.set_selected(0);
  box->append(fs_drop_down);
  // The label leads to the drop-down (Alt and its letter) and names it for a screen reader; the
  // chosen filesystem is its value.
  fs_label_->set_mnemonic_widget(fs_drop_down);
  label_by(fs_drop_down, *fs_label_);

  secure_erase_check = Gtk::make_managed<Gtk::CheckButton>();
  secure_erase_check->set_active(false);
  box->append(*secure_erase_check);

  gpt_check = Gtk::make_managed<Gtk::CheckButton>();
  gpt_check->set_active(false);
  // A partition table inside a partition is nothing anyone reads.
  if (is_partition(device)) gpt_check->set_sensitive(false);
  box->append(*gpt_check);

  auto buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
  cancel_button_ = Gtk::make_managed<Gtk::Button>();
  format_button_ = Gtk::make_managed<Gtk::Button>();
  format_button_->add_css_class("destructive-action");
  buttons->append(*cancel_button_);
  buttons->append(*format_button_);
  box->append(*buttons);

  // A window that goes leaves the toolkit's list of windows at once (ui/retire.hpp); the drive
  // list keeps the object until the next format window replaces it.
  cancel_button_->signal_clicked().connect([this] { withdraw(*this); });
  format_button_->signal_clicked().connect(sigc::mem_fun(*this, &FormatWindow::on_format_clicked));
  // Enter goes to "Format Now", which only asks; Escape is Cancel.
  set_default_widget(*format_button_);
  run_on_escape(*this, [this] {
    if (!job_ || !job_->running()) withdraw(*this);
  });
  fs_drop_down.property_selected().signal_changed().connect(sigc::mem_fun(*this, &FormatWindow::on_filesystem_changed));
  label_entry.signal_changed().connect(sigc::mem_fun(*this, &FormatWindow::show_label_note));
  // The window stays while its format runs: the format's end comes back to it. Closed otherwise,
  // it goes as Cancel makes it go, its widgets kept for the object.
  withdraw_when_closed(*this, [this] { return job_ && job_->running(); });
  relabel();
  on_filesystem_changed();
}

void FormatWindow::relabel() {
  set_title(tr("Formatieren: ", "Format: ") + device);
  warning_->set_markup("<b>" + tr("⚠ WARNUNG: Alle Daten werden gelöscht!", "⚠ WARNING: All data will be erased!") +
                       "</b>");
  show_status();
  // The underscores mark mnemonics (Alt and the letter), which the toolkit underlines only while
  // Alt is held; a screen reader hears each name without them.
  set_mnemonic_text(*name_label_, tr("Neuer _Name (Label):", "New _Name (Label):"));
  label_entry.set_placeholder_text(tr("z.B. Backup", "e.g. Backup"));
  set_mnemonic_text(*fs_label_, tr("_Dateisystem:", "_Filesystem:"));
  set_mnemonic_text(*secure_erase_check, tr("_Sicheres Löschen (langsam)", "_Secure Erase (slow)"));
  secure_erase_check->set_tooltip_text(
      tr("Überschreibt mit Zufallsdaten vor dem Formatieren", "Overwrites with random data before formatting"));
  set_mnemonic_text(*gpt_check, tr("Neue _Partitionstabelle (GPT)", "New _Partition Table (GPT)"));
  if (!gpt_check->get_sensitive())
    gpt_check->set_tooltip_text(
        tr("Nur für ein ganzes Laufwerk, nicht für eine Partition", "Only for a whole disk, not for a partition"));
  set_mnemonic_text(*cancel_button_, tr("_Abbrechen", "_Cancel"));
  set_mnemonic_text(*format_button_, tr("Jetzt _Formatieren", "Format N_ow"));
  show_label_note();
  if (progress_window) progress_window->relabel();
}

void FormatWindow::show_status() {
  status_->set_text(tr("Laufwerk-Status: ", "Drive Status: ") +
                    (health_ ? health_text(*health_) : std::string(health_pending)));
}

std::string FormatWindow::chosen_filesystem() const {
  const auto selected = fs_drop_down.get_selected();
  if (selected >= filesystems().size()) return {};
  return std::string(filesystems()[selected].id);
}

bool FormatWindow::choose_filesystem(std::string_view id) {
  for (std::size_t i = 0; i < filesystems().size(); ++i) {
    if (filesystems()[i].id != id) continue;
    fs_drop_down.set_selected(static_cast<guint>(i));
    return true;
  }
  return false;
}

FormatChoices FormatWindow::choices() const {
  return {device, chosen_filesystem(), label_entry.get_text(), secure_erase_check->get_active(),
          gpt_check->get_active()};
}

void FormatWindow::on_filesystem_changed() {
  if (const Filesystem* filesystem = find_filesystem(chosen_filesystem()))
    label_entry.set_max_length(static_cast<int>(filesystem->label.max));
  show_label_note();
}

void FormatWindow::show_label_note() {
  const Filesystem* filesystem = find_filesystem(chosen_filesystem());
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
  // Dropped unrun should this window be destroyed first (opening another format window
  // replaces it).
  confirm_destructive(*this,
                      {tr("Sicher?", "Are you sure?"),
                       tr("Alle Daten auf " + device + " werden unwiderruflich gelöscht!",
                          "All data on " + device + " will be permanently erased!"),
                       tr("Ja, formatieren", "Yes, format")},
                      sigc::track_object([this] { check_then_format(); }, *this));
}

void FormatWindow::check_then_format() {
  // The confirmation may have waited for minutes, long enough to pull one stick and plug in
  // another, which the kernel may name as it named the first. Reading the drive again may wait
  // for a busy device: it runs as a job.
  sigc::slot<void(const DeviceIdentity&)> checked = sigc::track_object(
      [this](const DeviceIdentity& now) {
        if (device_still_as_shown(now)) perform_format();
      },
      *this);
  jobs_.run<DeviceIdentity>([node = device](const JobContext&) { return read_device_identity(node); },
                            [checked](DeviceIdentity now) { checked(now); }, DeviceIdentity{});
}

bool FormatWindow::device_still_as_shown(const DeviceIdentity& now) {
  if (same_device(shown_identity, now)) return true;
  Gtk::Window* parent = get_transient_for();
  withdraw(*this);
  if (on_done) on_done();
  const AlertText text = drive_changed_format_text(device);
  show_alert(parent ? *parent : *this, text.heading, text.detail);
  return false;
}

void FormatWindow::perform_format() {
  if (job_ && job_->running()) return;
  const FormatChoices chosen = choices();
  const Filesystem* filesystem = find_filesystem(chosen.type);
  if (!filesystem) return;
  progress_window = std::make_unique<FormatProgressWindow>(*this, device, *filesystem);
  progress_window->signal_cancel().connect([this] {
    if (job_) job_->cancel();
  });
  progress_window->set_visible(true);
  // Both slots go with the job, which goes with this window.
  job_ = std::make_unique<FormatJob>(
      jobs_, chosen, [this](const FormatProgress& progress) { progress_window->show_progress(progress); },
      [this, chosen](const FormatOutcome& outcome) { finish_format(chosen, outcome); });
}

void FormatWindow::finish_format(const FormatChoices& chosen, const FormatOutcome& outcome) {
  retire(std::move(progress_window));
  if (on_done) on_done();
  if (outcome.ok) {
    // The result goes over the window this one was opened from: this one has done its work.
    Gtk::Window* parent = get_transient_for();
    withdraw(*this);
    const AlertText text = format_success_text(chosen, outcome);
    show_result(parent ? *parent : *this, text.heading, text.detail, outcome.log, ResultWindow::Outcome::success);
    return;
  }
  // Over this window, which stays with the choices for another try.
  const AlertText text = format_failure_text(chosen, outcome);
  show_result(*this, text.heading, text.detail, outcome.log, ResultWindow::Outcome::failure);
}

}  // namespace kelvari
