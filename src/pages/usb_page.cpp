#include "pages/usb_page.hpp"

#include <giomm/liststore.h>
#include <gtkmm/filedialog.h>
#include <gtkmm/filefilter.h>
#include <sigc++/adaptors/track_obj.h>

#include <cerrno>
#include <system_error>

#include "core/devices.hpp"
#include "core/strings.hpp"
#include "core/texts.hpp"
#include "flash/drive_image_window.hpp"
#include "flash/flash_job.hpp"
#include "flash/flash_progress_window.hpp"
#include "flash/flash_texts.hpp"
#include "flash/image_source.hpp"
#include "flash/write_target.hpp"
#include "inventory/drive_scan.hpp"
#include "inventory/system_disks.hpp"
#include "ui/accessible.hpp"
#include "ui/alert.hpp"
#include "ui/confirm.hpp"
#include "ui/result_window.hpp"
#include "ui/retire.hpp"

namespace kelvari {

UsbPage::UsbPage(Gtk::Window& parent, JobLayer& jobs, std::function<void()> rescan)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 15), parent_(parent), jobs_(jobs), rescan_(std::move(rescan)) {
  set_margin(30);
  iso_step_label_ = Gtk::make_managed<Gtk::Label>();
  iso_step_label_->set_use_markup(true);
  append(*iso_step_label_);
  auto iso_row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
  browse_button_ = Gtk::make_managed<Gtk::Button>();
  iso_label_ = Gtk::make_managed<Gtk::Label>();
  // A long path must not widen the window: it gives way in the middle, and the tooltip (set
  // with the path) shows it whole.
  iso_label_->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
  iso_label_->set_hexpand(true);
  iso_label_->set_xalign(0);
  iso_row->append(*browse_button_);
  iso_row->append(*iso_label_);
  append(*iso_row);
  checksum_label_ = Gtk::make_managed<Gtk::Label>();
  checksum_label_->set_xalign(0);
  checksum_label_->set_wrap(true);
  checksum_label_->set_visible(false);
  append(*checksum_label_);
  target_step_label_ = Gtk::make_managed<Gtk::Label>();
  target_step_label_->set_use_markup(true);
  append(*target_step_label_);
  // The first entry chooses no drive: a drop-down always has one entry chosen, and the drive to
  // erase is the user's own choice, never one that merely came first.
  target_texts_ = Gtk::StringList::create({""});
  usb_drop_down_ = Gtk::make_managed<Gtk::DropDown>(target_texts_);
  // A screen reader names the drop-down by the step above it, warning included; the chosen
  // drive is its value.
  label_by(*usb_drop_down_, *target_step_label_);
  append(*usb_drop_down_);
  refresh_button_ = Gtk::make_managed<Gtk::Button>();
  append(*refresh_button_);
  verify_check_ = Gtk::make_managed<Gtk::CheckButton>();
  verify_check_->set_active(true);
  append(*verify_check_);
  eject_check_ = Gtk::make_managed<Gtk::CheckButton>();
  append(*eject_check_);
  flash_spinner_ = Gtk::make_managed<Gtk::Spinner>();
  append(*flash_spinner_);
  flash_button_ = Gtk::make_managed<Gtk::Button>();
  flash_button_->add_css_class("destructive-action");
  flash_button_->set_sensitive(false);
  append(*flash_button_);
  drive_image_button_ = Gtk::make_managed<Gtk::Button>();
  drive_image_button_->set_margin_top(15);
  append(*drive_image_button_);

  drive_image_button_->signal_clicked().connect(sigc::mem_fun(*this, &UsbPage::open_drive_image_window));
  browse_button_->signal_clicked().connect(sigc::mem_fun(*this, &UsbPage::on_browse_clicked));
  refresh_button_->signal_clicked().connect(sigc::mem_fun(*this, &UsbPage::refresh_usb_drives));
  usb_drop_down_->property_selected().signal_changed().connect(sigc::mem_fun(*this, &UsbPage::apply_flash_button_rule));
  flash_button_->signal_clicked().connect(sigc::mem_fun(*this, &UsbPage::start_flashing));
  relabel();
  refresh_usb_drives();
}

UsbPage::~UsbPage() = default;

void UsbPage::show_checksum() {
  checksum_label_->set_visible(checksum_.has_value());
  checksum_label_->remove_css_class("warning");
  if (!checksum_) return;
  checksum_label_->set_text(checksum_found_text(*checksum_));
  // A signature that cannot be checked, or is bad, is worth a second look before the write.
  if (checksum_->signature == SignatureCheck::bad || checksum_->signature == SignatureCheck::unknown_key)
    checksum_label_->add_css_class("warning");
}

void UsbPage::relabel() {
  iso_step_label_->set_markup("<b>" + _("1. Select ISO File") + "</b>");
  browse_button_->set_label(_("Browse ISO..."));
  if (iso_path_.empty()) iso_label_->set_text(_("No ISO selected"));
  const std::string step = _("2. Select Target Drive (CAUTION: Data will be erased!)");
  target_step_label_->set_markup("<b>" + step + "</b>");
  const std::vector<Glib::ustring> none{_("(no drive chosen)")};
  target_texts_->splice(0, 1, none);
  refresh_button_->set_label(_("Refresh Drive List"));
  verify_check_->set_label(_("Verify after writing"));
  eject_check_->set_label(eject_option_text());
  flash_button_->set_label(_("Write ISO to USB"));
  drive_image_button_->set_label(_("Save Drive as Image…"));
  show_checksum();
  if (progress_window_) progress_window_->relabel();
}

std::string UsbPage::chosen_target() const {
  const auto selected = usb_drop_down_->get_selected();
  if (selected == GTK_INVALID_LIST_POSITION || selected == 0 || selected > shown_targets_.size()) return {};
  return shown_targets_[selected - 1].id;
}

bool UsbPage::choose_target(const std::string& node) {
  for (std::size_t i = 0; i < shown_targets_.size(); ++i) {
    if (shown_targets_[i].id != node) continue;
    usb_drop_down_->set_selected(static_cast<guint>(i + 1));
    return true;
  }
  return false;
}

void UsbPage::refresh_usb_drives() {
  ++fills_;
  refreshing_ = true;
  fill_started_ = std::chrono::steady_clock::now();
  // The disk the running system lives on is never offered. It is known from the last scan of
  // the drive list; before the first one the job reads it too.
  std::shared_ptr<const DriveScan> scan = last_scan_;
  sigc::slot<void(const std::vector<UsbTarget>&)> show = sigc::track_object(
      [this, fill = fills_](const std::vector<UsbTarget>& targets) {
        if (fill != fills_) return;  // a newer fill is under way
        refreshing_ = false;
        show_usb_targets(targets, false);
      },
      *this);
  jobs_.run<std::vector<UsbTarget>>(
      [scan](const JobContext&) {
        const SystemDisks system = scan ? scan->system : read_system_disks();
        return offered_targets([&](const std::string& disk) { return system.is_system_disk(disk); });
      },
      [show](std::vector<UsbTarget> targets) { show(targets); }, {});
}

void UsbPage::follow_scan(const std::shared_ptr<const DriveScan>& scan, bool follow_targets) {
  last_scan_ = scan;
  // A fill of the Refresh button since the scan began is newer than the scan.
  if (follow_targets && !refreshing_ && scan->started > fill_started_) show_usb_targets(scan->usb_targets, true);
}

void UsbPage::show_usb_targets(const std::vector<UsbTarget>& targets, bool keep_choice) {
  // After a hot-plug event that changed none of the drives offered, the list stays as it is.
  if (keep_choice && targets == system_targets_) return;
  system_targets_ = targets;
  display_targets(targets, keep_choice);
}

void UsbPage::display_targets(const std::vector<UsbTarget>& targets, bool keep_choice) {
  const std::string chosen = chosen_target();
  std::string chosen_text;
  for (const auto& target : shown_targets_)
    if (target.id == chosen) chosen_text = target.text;
  shown_targets_ = targets;
  std::vector<Glib::ustring> texts;
  for (const auto& target : targets) texts.emplace_back(target.text);
  // After the Refresh button no drive is chosen; the user chooses it again. A hot-plug event
  // keeps the choice while the same drive (same node, size and model) is there.
  usb_drop_down_->set_selected(0);
  target_texts_->splice(1, target_texts_->get_n_items() - 1, texts);
  usb_drop_down_->set_selected(0);
  if (keep_choice && !chosen.empty()) {
    for (std::size_t i = 0; i < targets.size(); ++i)
      if (targets[i].id == chosen && targets[i].text == chosen_text) usb_drop_down_->set_selected(static_cast<guint>(i + 1));
  }
  apply_flash_button_rule();
}

void UsbPage::on_browse_clicked() {
  auto dialog = Gtk::FileDialog::create();
  // The title and the accept button in the program's own words; the toolkit's own buttons follow the
  // language switch through its catalogue.
  dialog->set_title(_("Select ISO File"));
  dialog->set_accept_label(_("Open"));
  auto filter = Gtk::FileFilter::create();
  // Every image the writer reads, by the table of formats: the images Void ships (live ISOs,
  // and .img.xz for the ARM boards) among them. A suffix matches in any case, as VOID.ISO from
  // a FAT stick is spelled.
  std::string images, compressions;
  for (const ImageFormatRow& row : image_formats())
    for (const std::string& ending : row.endings) {
      std::string& list = row.compressed ? compressions : images;
      list += (list.empty() ? "" : ", ") + std::string(row.compressed ? "." : "*.") + ending;
    }
  filter->set_name(fill(_("Disk Images ({1}, also {2})"), {images, compressions}));
  for (const std::string& suffix : image_name_suffixes()) filter->add_suffix(suffix);
  auto filters = Gio::ListStore<Gtk::FileFilter>::create();
  filters->append(filter);
  dialog->set_filters(filters);
  // The slot keeps the dialog alive until the answer comes, and is dropped unanswered when the
  // page is gone by then.
  dialog->open(parent_, sigc::track_object(
                            [this, dialog](const Glib::RefPtr<Gio::AsyncResult>& result) {
                              try {
                                auto file = dialog->open_finish(result);
                                if (file) choose_image(file->get_path());
                              } catch (const Glib::Error&) {
                                // Cancelled or failed: the earlier choice stays.
                              }
                            },
                            *this));
}

void UsbPage::choose_image(const std::string& path) {
  iso_path_ = path;
  // The label ellipsizes in the middle (a long path keeps its start and its file name); the
  // tooltip gives it whole.
  iso_label_->set_text(iso_path_);
  iso_label_->set_tooltip_text(iso_path_);
  checksum_.reset();
  show_checksum();
  apply_flash_button_rule();
  // The checksum file and its signature are read off the interface thread; a late answer for an
  // image chosen earlier is dropped.
  const unsigned lookup = ++checksum_lookups_;
  sigc::slot<void(const ChecksumFound&)> found = sigc::track_object(
      [this, lookup](const ChecksumFound& checksum) {
        if (lookup != checksum_lookups_) return;
        checksum_ = checksum;
        show_checksum();
      },
      *this);
  jobs_.run<ChecksumFound>([path](const JobContext&) { return find_checksum(path); },
                           [found](ChecksumFound checksum) { found(checksum); }, {});
}

void UsbPage::open_drive_image_window() {
  // Every whole disk with a medium, as the target list has them, the system's marked: the window
  // offers those only when asked to.
  std::shared_ptr<const DriveScan> scan = last_scan_;
  sigc::slot<void(const std::vector<DriveImageChoice>&)> open = sigc::track_object(
      [this](const std::vector<DriveImageChoice>& drives) {
        if (drive_image_window_ && drive_image_window_->running()) {
          drive_image_window_->present();
          return;
        }
        replace_window(drive_image_window_, std::make_unique<DriveImageWindow>(parent_, jobs_, drives));
        drive_image_window_->present();
      },
      *this);
  jobs_.run<std::vector<DriveImageChoice>>(
      [scan](const JobContext&) {
        const SystemDisks system = scan ? scan->system : read_system_disks();
        std::vector<DriveImageChoice> drives;
        for (const UsbTarget& target : offered_targets([](const std::string&) { return false; }))
          drives.push_back({target.id, target.text, system.is_system_disk(target.id)});
        return drives;
      },
      [open](std::vector<DriveImageChoice> drives) { open(drives); }, {});
}

void UsbPage::apply_flash_button_rule() {
  flash_button_->set_sensitive(!writing_ && !iso_path_.empty() && !chosen_target().empty());
}

void UsbPage::start_flashing() {
  const std::string target = chosen_target();
  if (target.empty() || writing_) return;
  // What the user confirms is what is written, whatever changes on the page meanwhile.
  const std::string image = iso_path_;
  // Everything that can be known to fail is refused before the drive is named for erasing. The
  // reads (the image's size, its checksum file's signature, the drive's facts and identity) run
  // as a job.
  struct Checked {
    std::string refusal_heading, refusal;
    DriveFacts facts;
    DeviceIdentity identity;
  };
  const std::string failed = _("Writing failed");
  sigc::slot<void(const Checked&)> ask = sigc::track_object(
      [this, image, target](const Checked& checked) {
        if (!checked.refusal.empty()) {
          show_alert(parent_, checked.refusal_heading, checked.refusal);
          return;
        }
        const DeviceIdentity confirmed = checked.identity;
        confirm_destructive(parent_,
                            {_("Erase the drive?"), confirmation_detail(target, checked.facts),
                             _("Erase and Write")},
                            sigc::track_object([this, image, target, confirmed] { start_confirmed_write(image, target, confirmed); },
                                               *this));
      },
      *this);
  // The texts are made now, in the language of the click.
  const std::string too_large = _("The image does not fit on the drive");
  jobs_.run<Checked>(
      [image, target, failed, too_large](const JobContext&) {
        Checked checked;
        if (!is_block_device(target)) {
          checked.refusal_heading = failed;
          checked.refusal = failure_detail({WriteResult::Failure::target, 0, system_message(ENOTBLK)});
          return checked;
        }
        const ImageSize size = image_size(image);
        if (!size.ok()) {
          checked.refusal_heading = failed;
          checked.refusal = failure_detail({WriteResult::Failure::image, 0, size.error});
          return checked;
        }
        // Checked with the keys the write will use; the write checks again.
        if (auto refused = signature_refusal(find_checksum(image, WriteOptions{}.key_dir))) {
          checked.refusal_heading = failed;
          checked.refusal = failure_detail(*refused);
          return checked;
        }
        checked.facts = drive_facts(target);
        if (checked.facts.size > 0 && size.bytes > checked.facts.size) {
          checked.refusal_heading = too_large;
          checked.refusal = too_large_detail(size.bytes, target, checked.facts);
          return checked;
        }
        // The drive the user is about to confirm, to be compared with the one there once they have.
        checked.identity = read_device_identity(target);
        return checked;
      },
      [ask](Checked checked) { ask(checked); }, Checked{failed, system_message(EAGAIN), {}, {}});
}

void UsbPage::start_confirmed_write(const std::string& image, const std::string& target, const DeviceIdentity& confirmed) {
  // The last moment before the drive is touched, and so the place for every check that the
  // drive is still the one the user confirmed: the answer may have taken long enough to pull
  // the stick and plug in another, which the kernel may name as it named the first.
  writing_ = true;
  apply_flash_button_rule();
  sigc::slot<void(const DeviceIdentity&)> write = sigc::track_object(
      [this, image, target, confirmed](const DeviceIdentity& now) {
        if (!same_device(confirmed, now)) {
          writing_ = false;
          apply_flash_button_rule();
          show_alert(parent_, _("Warning"), drive_changed_write_detail(target));
          if (rescan_) rescan_();
          refresh_usb_drives();
          return;
        }
        replace_window(progress_window_, std::make_unique<FlashProgressWindow>(parent_, target));
        progress_window_->present();
        flash_spinner_->start();
        WriteOptions options;
        options.verify = verify_check_->get_active();
        options.eject = eject_check_->get_active();
        sigc::slot<void(const WriteProgress&)> progress = sigc::track_object(
            [this](const WriteProgress& now) {
              if (progress_window_) progress_window_->show_progress(now);
            },
            *this);
        sigc::slot<void(WriteResult&)> finish =
            sigc::track_object([this](WriteResult& result) { finish_flashing(std::move(result)); }, *this);
        launch_flash_job(
            jobs_, image, target, options, [progress](const WriteProgress& now) { progress(now); },
            [finish](WriteResult result) { finish(result); });
      },
      *this);
  jobs_.run<DeviceIdentity>([target](const JobContext&) { return read_device_identity(target); },
                            [write](DeviceIdentity now) { write(now); }, DeviceIdentity{});
}

void UsbPage::finish_flashing(WriteResult result) {
  writing_ = false;
  flash_spinner_->stop();
  apply_flash_button_rule();
  retire(std::move(progress_window_));
  // Success and failure alike, with every step that ran.
  if (result.ok()) {
    std::string detail = _("The image has been written.");
    if (const std::string more = success_detail(result); !more.empty()) detail += " " + more;
    show_result(parent_, _("Success!"), detail, std::move(result.log), ResultWindow::Outcome::success);
  } else {
    show_result(parent_, _("Writing failed"), failure_detail(result), std::move(result.log),
                ResultWindow::Outcome::failure);
  }
  if (rescan_) rescan_();
  refresh_usb_drives();
}

}  // namespace kelvari
