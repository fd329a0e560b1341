// Construction of the main window: header bar, "win" actions and menu, the two pages, and the
// language switch that re-applies every text.
#include "app/main_window.hpp"

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <gtkmm/headerbar.h>
#include <sigc++/adaptors/track_obj.h>

#include "app/style.hpp"
#include "boot/boot_check_texts.hpp"
#include "core/texts.hpp"
#include "inventory/drive_scan.hpp"
#include "inventory/uevent_monitor.hpp"
#include "mount/backup.hpp"
#include "mount/backup_texts.hpp"
#include "pages/boot_summary.hpp"
#include "pages/disks_page.hpp"
#include "pages/usb_page.hpp"
#include "ui/accessible.hpp"
#include "ui/alert.hpp"
#include "ui/popup_button.hpp"
#include "ui/result_window.hpp"
#include "ui/title_buttons.hpp"

namespace kelvari {

KelvariWindow::KelvariWindow(JobLayer& jobs) : jobs_(jobs) {
  css_provider_ = load_style_sheet();
  set_default_size(950, 750);

  auto header = Gtk::make_managed<Gtk::HeaderBar>();
  set_titlebar(*header);
  menu_button_ = Gtk::make_managed<Gtk::Button>();
  menu_button_->set_icon_name("open-menu-symbolic");
  header->pack_end(*menu_button_);
  backup_button_ = Gtk::make_managed<Gtk::Button>();
  backup_button_->set_icon_name("document-save-symbolic");
  backup_button_->signal_clicked().connect(sigc::mem_fun(*this, &KelvariWindow::on_backup_clicked));
  header->pack_start(*backup_button_);

  auto actions = Gio::SimpleActionGroup::create();
  auto add = [&](const char* name, std::function<void()> run) {
    auto action = Gio::SimpleAction::create(name);
    action->signal_activate().connect([run = std::move(run)](const Glib::VariantBase&) { run(); });
    actions->add_action(action);
  };
  add("toggle_lang", [this] { set_language(!is_english); });
  add("lang_de", [this] { set_language(false); });
  add("lang_en", [this] { set_language(true); });
  add("show_about", [this] { show_about(); });
  add("check_boot", [this] { disks_page_->boot_summary().open_window(); });
  insert_action_group("win", actions);
  // The language entries and About read the same in both languages; the boot check's entry is
  // made again at each switch (update_ui_texts).
  menu_model_ = Gio::Menu::create();
  menu_model_->append(boot_check_open_text(), "win.check_boot");
  menu_model_->append("Deutsch", "win.lang_de");
  menu_model_->append("English", "win.lang_en");
  menu_model_->append("Über / About", "win.show_about");
  menu_ = Gtk::make_managed<Gtk::PopoverMenu>(menu_model_);
  attach_popup(*menu_button_, *menu_);

  notebook_ = Gtk::make_managed<Gtk::Notebook>();
  set_child(*notebook_);
  disks_page_ = Gtk::make_managed<DisksPage>(*this, jobs_);
  usb_page_ = Gtk::make_managed<UsbPage>(*this, jobs_, [this] { disks_page_->scan_disks(); });
  disks_tab_label_ = Gtk::make_managed<Gtk::Label>();
  usb_tab_label_ = Gtk::make_managed<Gtk::Label>();
  notebook_->append_page(*disks_page_, *disks_tab_label_);
  notebook_->append_page(*usb_page_, *usb_tab_label_);
  // Every scan of the drive list brings the system disks the image writer must never offer, and
  // after a hot-plug event its target list too.
  disks_page_->signal_scan_landed().connect(
      [this](std::shared_ptr<const DriveScan> scan, bool follow) { usb_page_->follow_scan(scan, follow); });

  update_ui_texts();
  // The title bar's buttons are built once the window is shown.
  signal_map().connect([this] { name_title_buttons(*this); });
  // Sticks plugged in or pulled out show up by themselves, on both pages.
  hotplug_ = std::make_unique<UeventMonitor>(
      [this](const std::vector<Uevent>& events) { disks_page_->follow_hotplug(events); });
  signal_close_request().connect(sigc::mem_fun(*this, &KelvariWindow::refuse_close_while_working), false);
}

// Defined here and not in the header, where the classes held by unique_ptr are only declared:
// deleting them needs their full definitions, which this file includes.
KelvariWindow::~KelvariWindow() = default;


bool KelvariWindow::refuse_close_while_working() {
  if (!jobs_.holding()) return false;
  show_alert(*this, tr("Die Arbeit läuft noch", "Work is still running"),
             tr("Ein Formatieren, Schreiben oder Einhängen ist noch nicht fertig; es abzubrechen, ließe das "
                "Laufwerk halb bearbeitet zurück. Das Fenster kann geschlossen werden, sobald die Arbeit "
                "beendet ist.",
                "A format, write or mount has not finished yet; stopping it would leave the drive half done. "
                "The window can be closed once the work is done."));
  return true;
}

void KelvariWindow::set_language(bool english) {
  is_english = english;
  update_ui_texts();
  disks_page_->relabel();
  usb_page_->relabel();
}

void KelvariWindow::update_ui_texts() {
  set_title(tr("Kelvari Datenträgerverwaltung", "Kelvari Storage Management"));
  name_title_buttons(*this);
  // The icon buttons show no text: the tooltip and the screen reader say what each is.
  set_tooltip(*menu_button_, tr("Menü", "Menu"));
  set_accessible_name(*menu_button_, tr("Menü", "Menu"));
  // A menu model's item keeps its label: the item is replaced by one in the language in force.
  menu_model_->remove(0);
  menu_model_->prepend(boot_check_open_text(), "win.check_boot");
  set_tooltip(*backup_button_, backup_button_text());
  set_accessible_name(*backup_button_, backup_button_text());
  disks_tab_label_->set_text(tr("Festplatten & Mounts", "Disks & Mounts"));
  usb_tab_label_->set_text(tr("Boot-Stick erstellen", "Create Bootable USB"));
}

void KelvariWindow::on_backup_clicked() {
  // A copy of a small file, but /etc may sit on a slow or hanging disk: a job.
  sigc::slot<void(const BackupOutcome&)> done = sigc::track_object(
      [this](const BackupOutcome& outcome) {
        show_result(*this, backup_heading(outcome), backup_detail(outcome), outcome.log,
                    outcome.ok ? ResultWindow::Outcome::success : ResultWindow::Outcome::failure);
      },
      *this);
  BackupOutcome not_started;
  not_started.reason = no_thread_reason();
  jobs_.run<BackupOutcome>([](const JobContext&) { return make_fstab_backup(); },
                           [done](BackupOutcome outcome) { done(outcome); }, not_started);
}

}  // namespace kelvari
