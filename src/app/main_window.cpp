// Construction of the main window and its fixed texts: header bar, "win" actions and menu, the
// two notebook pages, and the language switch that re-applies every text.
#include "app/main_window.hpp"

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <gtkmm/box.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/scrolledwindow.h>

#include "core/jobs.hpp"
#include "core/texts.hpp"
#include "flash/flash_progress_window.hpp"
#include "format/format_window.hpp"
#include "inventory/drive_probes.hpp"
#include "pages/drive_row.hpp"
#include "inventory/uevent_monitor.hpp"
#include "mount/unmount_dialog.hpp"
#include "ui/accessible.hpp"
#include "ui/alert.hpp"

namespace kelvari {

KelvariWindow::KelvariWindow() {
  load_css();
  set_default_size(950, 750);

  auto header = Gtk::make_managed<Gtk::HeaderBar>();
  set_titlebar(*header);
  menu_button = Gtk::make_managed<Gtk::MenuButton>();
  menu_button->set_icon_name("open-menu-symbolic");
  header->pack_end(*menu_button);
  auto backup_button = Gtk::make_managed<Gtk::Button>();
  backup_button->set_icon_name("document-save-symbolic");
  // Resolved once: the tooltip keeps the language of the start.
  backup_button->set_tooltip_text(tr("fstab sichern", "Backup fstab"));
  backup_button->signal_clicked().connect(sigc::mem_fun(*this, &KelvariWindow::on_backup_clicked));
  header->pack_start(*backup_button);

  auto actions = Gio::SimpleActionGroup::create();
  auto toggle_lang = Gio::SimpleAction::create("toggle_lang");
  toggle_lang->signal_activate().connect([this](const Glib::VariantBase&) { set_language(!is_english); });
  auto about = Gio::SimpleAction::create("show_about");
  about->signal_activate().connect([this](const Glib::VariantBase&) { show_about(); });
  actions->add_action(toggle_lang);
  actions->add_action(about);
  insert_action_group("win", actions);
  auto menu = Gio::Menu::create();
  auto lang_de = Gio::SimpleAction::create("lang_de");
  lang_de->signal_activate().connect([this](const Glib::VariantBase&) { set_language(false); });
  auto lang_en = Gio::SimpleAction::create("lang_en");
  lang_en->signal_activate().connect([this](const Glib::VariantBase&) { set_language(true); });
  actions->add_action(lang_de);
  actions->add_action(lang_en);
  menu->append("Deutsch", "win.lang_de");
  menu->append("English", "win.lang_en");
  menu->append("Über / About", "win.show_about");
  menu_button->set_menu_model(menu);

  notebook = Gtk::make_managed<Gtk::Notebook>();
  set_child(*notebook);

  auto disks_page = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
  disks_page->set_margin(15);
  drives_heading = Gtk::make_managed<Gtk::Label>();
  disks_page->append(*drives_heading);
  auto scrolled = Gtk::make_managed<Gtk::ScrolledWindow>();
  scrolled->set_hexpand(true);
  scrolled->set_vexpand(true);
  scrolled->set_child(drive_list);
  drive_list.set_selection_mode(Gtk::SelectionMode::NONE);
  disks_page->append(*scrolled);
  apply_button = Gtk::make_managed<Gtk::Button>();
  apply_button->add_css_class("suggested-action");
  apply_button->signal_clicked().connect(sigc::mem_fun(*this, &KelvariWindow::on_apply_clicked));
  disks_page->append(*apply_button);

  auto usb_page = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 15);
  usb_page->set_margin(30);
  iso_step_label = Gtk::make_managed<Gtk::Label>();
  iso_step_label->set_use_markup(true);
  usb_page->append(*iso_step_label);
  auto iso_row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
  browse_button = Gtk::make_managed<Gtk::Button>();
  iso_label = Gtk::make_managed<Gtk::Label>();
  // A long path must not widen the window: it gives way in the middle, and the tooltip (set
  // with the path) shows it whole.
  iso_label->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
  iso_label->set_hexpand(true);
  iso_label->set_xalign(0);
  iso_row->append(*browse_button);
  iso_row->append(*iso_label);
  usb_page->append(*iso_row);
  target_step_label = Gtk::make_managed<Gtk::Label>();
  target_step_label->set_use_markup(true);
  usb_page->append(*target_step_label);
  usb_combo = Gtk::make_managed<Gtk::ComboBoxText>(false);
  refresh_usb_drives();
  usb_page->append(*usb_combo);
  label_combo_box(*target_step_label, *usb_combo);
  refresh_button = Gtk::make_managed<Gtk::Button>();
  refresh_button->signal_clicked().connect(sigc::mem_fun(*this, &KelvariWindow::refresh_usb_drives));
  usb_page->append(*refresh_button);
  verify_check = Gtk::make_managed<Gtk::CheckButton>();
  verify_check->set_active(true);
  usb_page->append(*verify_check);
  flash_spinner = Gtk::make_managed<Gtk::Spinner>();
  usb_page->append(*flash_spinner);
  flash_button = Gtk::make_managed<Gtk::Button>();
  flash_button->add_css_class("destructive-action");
  flash_button->set_sensitive(false);
  usb_page->append(*flash_button);

  disks_tab_label = Gtk::make_managed<Gtk::Label>();
  usb_tab_label = Gtk::make_managed<Gtk::Label>();
  notebook->append_page(*disks_page, *disks_tab_label);
  notebook->append_page(*usb_page, *usb_tab_label);

  browse_button->signal_clicked().connect(sigc::mem_fun(*this, &KelvariWindow::on_browse_clicked));
  usb_combo->signal_changed().connect(sigc::mem_fun(*this, &KelvariWindow::apply_flash_button_rule));
  flash_button->signal_clicked().connect(sigc::mem_fun(*this, &KelvariWindow::start_flashing));

  drive_probes = std::make_unique<DriveProbes>([this](const std::string& device, Health health) {
    if (auto* row = row_of(device)) row->show_health(health_text(health));
  });

  update_ui_texts();
  scan_disks();
  // Sticks plugged in or pulled out show up by themselves, on both pages.
  hotplug = std::make_unique<UeventMonitor>([this](const std::vector<Uevent>& events) { follow_hotplug(events); });
  // The process ends with this window, and every worker with it.
  signal_close_request().connect(sigc::mem_fun(*this, &KelvariWindow::refuse_close_while_working), false);
}

bool KelvariWindow::refuse_close_while_working() {
  if (!job_running()) return false;
  show_alert(*this, tr("Die Arbeit läuft noch", "Work is still running"),
             tr("Ein Formatieren, Schreiben oder Einhängen ist noch nicht fertig; es abzubrechen, ließe das "
                "Laufwerk halb bearbeitet zurück. Das Fenster kann geschlossen werden, sobald die Arbeit "
                "beendet ist.",
                "A format, write or mount has not finished yet; stopping it would leave the drive half done. "
                "The window can be closed once the work is done."));
  return true;
}

KelvariWindow::~KelvariWindow() = default;

void KelvariWindow::set_language(bool english) {
  is_english = english;
  update_ui_texts();
  scan_disks();
}

void KelvariWindow::update_ui_texts() {
  set_title(tr("Kelvari Datenträgerverwaltung", "Kelvari Storage Management"));
  // The menu button shows only an icon: the tooltip and the screen reader say what it is.
  menu_button->set_tooltip_text(tr("Menü", "Menu"));
  set_accessible_name(*menu_button, tr("Menü", "Menu"));
  disks_tab_label->set_text(tr("Festplatten & Mounts", "Disks & Mounts"));
  usb_tab_label->set_text(tr("Boot-Stick erstellen", "Create Bootable USB"));
  drives_heading->set_text(tr("Verfügbare Laufwerke und Partitionen:", "Available Drives and Partitions:"));
  apply_button->set_label(
      tr("Ausgewählte Laufwerke mounten & fstab ergänzen", "Mount selected drives & update fstab"));
  iso_step_label->set_markup("<b>" + tr("1. ISO-Datei auswählen", "1. Select ISO File") + "</b>");
  browse_button->set_label(tr("ISO suchen...", "Browse ISO..."));
  if (iso_path.empty()) iso_label->set_text(tr("Keine ISO ausgewählt", "No ISO selected"));
  target_step_label->set_markup(
      "<b>" +
      tr("2. Ziel-Laufwerk auswählen (VORSICHT: Daten werden gelöscht!)",
         "2. Select Target Drive (CAUTION: Data will be erased!)") +
      "</b>");
  refresh_button->set_label(tr("Laufwerksliste aktualisieren", "Refresh Drive List"));
  verify_check->set_label(tr("Nach dem Schreiben prüfen", "Verify after writing"));
  flash_button->set_label(tr("ISO auf Stick schreiben", "Write ISO to USB"));
}

}  // namespace kelvari
