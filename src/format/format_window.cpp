// The format window, built whole in its constructor, its confirmation and its call into the
// format pipeline.
#include "format/format_window.hpp"

#include <gtkmm/alertdialog.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/separator.h>
#include <sigc++/adaptors/track_obj.h>

#include "core/texts.hpp"
#include "format/format_pipeline.hpp"
#include "inventory/probes.hpp"

namespace kelvari {

FormatWindow::FormatWindow(Gtk::Window& parent, const std::string& dev, std::function<void()> done)
    : device(dev), on_done(std::move(done)) {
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

  // Plain text: whatever the probe returns shows literally.
  auto status = Gtk::make_managed<Gtk::Label>(tr("Laufwerk-Status: ", "Drive Status: ") + get_smart_status(device));
  status->set_xalign(0);
  box->append(*status);

  box->append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
  box->append(*Gtk::make_managed<Gtk::Label>(tr("Neuer Name (Label):", "New Name (Label):")));

  label_entry.set_placeholder_text(tr("z.B. Backup", "e.g. Backup"));
  box->append(label_entry);

  box->append(*Gtk::make_managed<Gtk::Label>(tr("Dateisystem:", "Filesystem:")));
  fs_combo.append("ext4", "ext4 (Linux)");
  fs_combo.append("vfat", "vfat / FAT32");
  fs_combo.append("exfat", "exFAT");
  fs_combo.append("ntfs", "NTFS (Windows)");
  fs_combo.append("btrfs", "Btrfs (Linux)");
  fs_combo.set_active_id("ext4");
  box->append(fs_combo);

  secure_erase_check = Gtk::make_managed<Gtk::CheckButton>(tr("Sicheres Löschen (langsam)", "Secure Erase (slow)"));
  secure_erase_check->set_active(false);
  secure_erase_check->set_tooltip_text(tr("Überschreibt mit Zufallsdaten vor dem Formatieren",
                                          "Overwrites with random data before formatting"));
  box->append(*secure_erase_check);

  gpt_check = Gtk::make_managed<Gtk::CheckButton>(tr("Neue Partitionstabelle (GPT)", "New Partition Table (GPT)"));
  gpt_check->set_active(false);
  box->append(*gpt_check);

  auto buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
  auto cancel = Gtk::make_managed<Gtk::Button>(tr("Abbrechen", "Cancel"));
  auto format = Gtk::make_managed<Gtk::Button>(tr("Jetzt Formatieren", "Format Now"));
  format->add_css_class("destructive-action");
  buttons->append(*cancel);
  buttons->append(*format);
  box->append(*buttons);

  cancel->signal_clicked().connect([this] { set_visible(false); });
  format->signal_clicked().connect(sigc::mem_fun(*this, &FormatWindow::on_format_clicked));
}

void FormatWindow::on_format_clicked() {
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
                                if (dialog->choose_finish(result) == 1) perform_format();
                              } catch (const Glib::Error&) {
                                // Dismissed: nothing is formatted.
                              }
                            },
                            *this));
}

void FormatWindow::perform_format() {
  FormatChoices choices;
  choices.device = device;
  choices.type = fs_combo.get_active_id();
  choices.label = label_entry.get_text();
  choices.secure_erase = secure_erase_check->get_active();
  choices.new_table = gpt_check->get_active();
  if (!run_format_pipeline(choices)) return;
  if (on_done) on_done();
  set_visible(false);
}

}  // namespace kelvari
