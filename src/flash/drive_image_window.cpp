/*
 * Lets the user choose a drive, a file and a format, runs the drive image job on them and shows
 * its result. The choices lead to update_start(), which keeps Save insensitive until a drive and a
 * file are chosen and no job runs. start() copies the choices, locks the controls, opens the
 * progress window and hands the work to the job layer. Reports go to the progress window, the
 * result to finish(), which unlocks the controls and opens the result window. The job can outlast
 * the window, so its callbacks check alive_, which the destructor clears.
 */
#include "flash/drive_image_window.hpp"

#include <giomm/file.h>
#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/filedialog.h>
#include <gtkmm/filefilter.h>
#include <gtkmm/grid.h>
#include <gtkmm/stringlist.h>

#include <cerrno>
#include <system_error>
#include <filesystem>

#include "core/strings.hpp"
#include "core/texts.hpp"
#include "flash/flash_texts.hpp"
#include "ui/accessible.hpp"
#include "ui/result_window.hpp"
#include "ui/retire.hpp"

namespace kelvari {

namespace {

// In the order of the entries format_choice_ gets in the constructor: chosen_format() uses the
// selected position as an index here, so both lists must change together.
const DriveImageFormat formats[] = {DriveImageFormat::img, DriveImageFormat::xz, DriveImageFormat::zst};

// The file name without any of the drive image endings, so another format can replace it.
std::string without_drive_image_extension(const std::string& path) {
  // At most one ending is taken off. With an ending of ".img.xz", "usb.img.xz" becomes "usb".
  for (const DriveImageFormat format : {DriveImageFormat::xz, DriveImageFormat::zst, DriveImageFormat::img}) {
    const std::string ending = drive_image_extension(format);
    // The path must be longer than the ending: this keeps the subtraction from wrapping, and a
    // path that is nothing but an ending stays whole.
    if (path.size() > ending.size() && path.compare(path.size() - ending.size(), ending.size(), ending) == 0)
      return path.substr(0, path.size() - ending.size());
  }
  return path;
}

// The result the job layer delivers when no thread could be started. It reaches finish() like any
// other, so the controls are unlocked and the progress window goes. EAGAIN is the error a failed
// thread creation reports.
DriveImageResult not_started() {
  DriveImageResult result;
  result.failure = DriveImageResult::Failure::source;
  result.reason = system_message(EAGAIN);
  return result;
}

// The label is managed, so the container it is put into owns it: each caller has to attach it.
Gtk::Label& caption(const std::string& text) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_xalign(0);
  return *label;
}

}  // namespace

// Keeps a reference to the job layer, which therefore has to outlive the window. The drives are a
// copy taken at opening; offer_drives() filters that copy and does not look for new ones.
DriveImageWindow::DriveImageWindow(Gtk::Window& parent, JobLayer& jobs, std::vector<DriveImageChoice> drives)
    : jobs_(jobs),
      drives_(std::move(drives)),
      offer_system_(_("Offer system drive")),
      file_label_(_("No file chosen")),
      file_button_(_("Choose File…")),
      verify_check_(_("Compare with the drive afterwards")),
      checksum_check_(_("Save a checksum beside it (.sha256)")),
      close_button_(_("Close")),
      start_button_(_("Save")) {
  set_title(_("Save Drive as Image…"));
  set_transient_for(parent);
  // As the format window: the drive list stays as it is while a drive is being read.
  set_modal(true);
  // Tall enough from the start for the system drive's warning: a window that must grow while it
  // is shown is drawn too small until the display server has answered.
  set_default_size(520, 420);

  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
  box->set_margin(20);
  auto* grid = Gtk::make_managed<Gtk::Grid>();
  grid->set_row_spacing(8);
  grid->set_column_spacing(12);

  Gtk::Label& drive_caption = caption(_("Drive:"));
  grid->attach(drive_caption, 0, 0);
  drive_choice_.set_hexpand(true);
  label_by(drive_choice_, drive_caption);
  grid->attach(drive_choice_, 1, 0);
  grid->attach(offer_system_, 1, 1);
  system_warning_.set_text(_("A running system changes its drive while it is read: the image is no consistent state. Better save it from another system."));
  system_warning_.set_wrap(true);
  system_warning_.set_max_width_chars(50);
  system_warning_.set_xalign(0);
  system_warning_.add_css_class("warning");
  system_warning_.set_visible(false);
  grid->attach(system_warning_, 1, 2);

  grid->attach(caption(_("File:")), 0, 3);
  auto* file_row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  file_label_.set_hexpand(true);
  file_label_.set_xalign(0);
  // Shortened in the middle, so the start of the path and the file's ending both stay visible;
  // choose_file() puts the whole path in the tooltip.
  file_label_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
  file_row->append(file_label_);
  file_row->append(file_button_);
  grid->attach(*file_row, 1, 3);

  Gtk::Label& format_caption = caption(_("Format:"));
  grid->attach(format_caption, 0, 4);
  format_choice_.set_model(Gtk::StringList::create(
      {_(".img (uncompressed)"), _(".img.xz (xz, all cores)"),
       _(".img.zst (zstd, fast)")}));
  label_by(format_choice_, format_caption);
  grid->attach(format_choice_, 1, 4);
  verify_check_.set_active(true);
  grid->attach(verify_check_, 1, 5);
  grid->attach(checksum_check_, 1, 6);
  box->append(*grid);

  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  buttons->set_halign(Gtk::Align::END);
  buttons->set_valign(Gtk::Align::END);
  buttons->set_vexpand(true);
  buttons->append(close_button_);
  start_button_.add_css_class("suggested-action");
  buttons->append(start_button_);
  box->append(*buttons);
  set_child(*box);

  // Filled before the selection handler is connected. Later refills do set that handler off, which
  // only repeats update_start().
  offer_drives();
  offer_system_.signal_toggled().connect([this] {
    system_warning_.set_visible(offer_system_.get_active());
    offer_drives();
  });
  drive_choice_.property_selected().signal_changed().connect([this] { update_start(); });
  // A new format changes the ending of a file chosen earlier; without a file there is no name to
  // change yet.
  format_choice_.property_selected().signal_changed().connect([this] {
    if (!file_.empty()) choose_file(file_);
  });
  file_button_.signal_clicked().connect([this] { open_file_dialog(); });
  start_button_.signal_clicked().connect([this] { start(); });
  // A window that goes leaves the toolkit's list of windows at once (ui/retire.hpp).
  close_button_.signal_clicked().connect([this] { withdraw(*this); });
  // A drive image being saved keeps its window: the job layer holds the program open until it ends.
  withdraw_when_closed(*this, [this] { return running_; });
  update_start();
}

DriveImageWindow::~DriveImageWindow() {
  *alive_ = false;
  // The running job holds a copy of stop_ that shares its state, so the request still reaches it
  // after this window is gone.
  stop_.request_stop();
  retire(std::move(progress_window_));
}

// Rebuilds offered_ and the drop-down's entries together, since chosen_drive() uses the selected
// position as an index into offered_. The earlier choice is found again by its node because
// positions shift: with a system drive listed before one other drive, the other is at 0 while the
// system drive is hidden and at 1 once it is offered. A drive no longer offered leaves nothing
// selected.
void DriveImageWindow::offer_drives() {
  // Read before offered_ is cleared, as the node is looked up there.
  const std::string before = chosen_drive();
  offered_.clear();
  std::vector<Glib::ustring> texts;
  for (const DriveImageChoice& drive : drives_) {
    if (drive.system && !offer_system_.get_active()) continue;
    offered_.push_back(drive);
    texts.push_back(drive.system ? drive.text + _(" (system drive)") : drive.text);
  }
  drive_choice_.set_model(Gtk::StringList::create(texts));
  // A drop-down selects the first entry of a new model by itself; clearing that means no drive
  // counts as chosen until the user picks one.
  drive_choice_.set_selected(GTK_INVALID_LIST_POSITION);
  for (std::size_t i = 0; i < offered_.size(); ++i)
    if (offered_[i].node == before) drive_choice_.set_selected(static_cast<guint>(i));
  update_start();
}

std::string DriveImageWindow::chosen_drive() const {
  const guint selected = drive_choice_.get_selected();
  // With nothing selected the position is GTK_INVALID_LIST_POSITION, the largest guint, so the
  // bounds check fails and the result is empty.
  return selected < offered_.size() ? offered_[selected].node : std::string();
}

DriveImageFormat DriveImageWindow::chosen_format() const {
  const guint selected = format_choice_.get_selected();
  return selected < std::size(formats) ? formats[selected] : DriveImageFormat::img;
}

void DriveImageWindow::choose_file(const std::string& path) {
  // The old ending is taken off before the new one is added, so a change of format replaces the
  // ending instead of adding a second one. This lets the format handler pass file_ back in.
  file_ = with_drive_image_extension(without_drive_image_extension(path), chosen_format());
  file_label_.set_text(file_);
  file_label_.set_tooltip_text(file_);
  update_start();
}

void DriveImageWindow::update_start() {
  start_button_.set_sensitive(!running_ && !file_.empty() && !chosen_drive().empty());
}

void DriveImageWindow::open_file_dialog() {
  auto dialog = Gtk::FileDialog::create();
  dialog->set_title(_("Save Image As"));
  dialog->set_accept_label(_("Save"));
  dialog->set_modal(true);
  const std::string drive = chosen_drive();
  // Suggests the last part of the node as the name: /dev/sdb gives "sdb" and the format's ending.
  const std::string name = drive.empty() ? "drive" : std::filesystem::path(drive).filename().string();
  dialog->set_initial_name(name + drive_image_extension(chosen_format()));
  // The answer comes later, through the callback. It holds the dialog for save_finish(), and
  // track_object() drops the callback if the window is destroyed first.
  dialog->save(*this, sigc::track_object(
                          [this, dialog](Glib::RefPtr<Gio::AsyncResult>& result) {
                            try {
                              const auto file = dialog->save_finish(result);
                              // A place without a local path, such as some network locations,
                              // gives an empty path and leaves the earlier choice.
                              if (file && !file->get_path().empty()) choose_file(file->get_path());
                            } catch (const Glib::Error&) {
                              // Cancelled: the earlier choice stays.
                            }
                          },
                          *this));
}

void DriveImageWindow::start() {
  const std::string device = chosen_drive();
  if (running_ || device.empty() || file_.empty()) return;
  DriveImageOptions options;
  options.format = chosen_format();
  options.verify = verify_check_.get_active();
  options.write_checksum = checksum_check_.get_active();
  // The job and finish() both use this copy, so the result names the file the job was given even
  // if choose_file() is called meanwhile.
  const std::string file = file_;
  running_ = true;
  // A stop source cannot be reset: without a new one, a run after a stopped one would be stopped
  // from its start. It has to be replaced before the job's function copies it below.
  stop_ = std::stop_source();
  for (Gtk::Widget* control : std::initializer_list<Gtk::Widget*>{&drive_choice_, &offer_system_, &file_button_,
                                                                  &format_choice_, &verify_check_, &checksum_check_})
    control->set_sensitive(false);
  close_button_.set_sensitive(false);
  update_start();
  replace_window(progress_window_, std::make_unique<DriveImageProgressWindow>(*this, device, file, [this] {
                   stop_.request_stop();
                 }));
  progress_window_->present();

  auto alive = alive_;
  // The first function runs on the worker thread and works on copies alone. The other two run on
  // the interface thread and check *alive before they use this.
  jobs_.run<DriveImageResult, WriteProgress>(
      [device, file, options, stop = stop_](const JobContext& context, const Publish<WriteProgress>& publish) {
        std::stop_source own = stop;
        // Joins two ways to stop: the Stop button and the destructor act on stop_, the job layer
        // on context.stop(). own shares its state with stop_, so the job has one token to watch.
        // follow must live until the job returns, as its destructor ends the forwarding.
        std::stop_callback follow(context.stop(), [own]() mutable { own.request_stop(); });
        return run_drive_image_job(
            device, file, options, [&](const WriteProgress& progress) { publish(progress); }, own.get_token());
      },
      [this, alive](const WriteProgress& progress) {
        if (*alive && progress_window_) progress_window_->show_progress(progress);
      },
      [this, alive, file](DriveImageResult result) {
        if (*alive) finish(std::move(result), file);
      },
      not_started(), JobLayer::Hold::keep_open);
}

void DriveImageWindow::finish(DriveImageResult result, const std::string& file) {
  // Cleared before update_start() is called below, or Save would stay insensitive.
  running_ = false;
  retire(std::move(progress_window_));
  for (Gtk::Widget* control : std::initializer_list<Gtk::Widget*>{&drive_choice_, &offer_system_, &file_button_,
                                                                  &format_choice_, &verify_check_, &checksum_check_})
    control->set_sensitive(true);
  close_button_.set_sensitive(true);
  update_start();
  const std::string heading = result.ok() ? _("Saved") : _("Error saving the drive");
  const std::string detail = result.ok() ? drive_image_success_detail(result, file) : drive_image_failure_detail(result);
  show_result(*this, heading, detail, std::move(result.log),
              result.ok() ? ResultWindow::Outcome::success : ResultWindow::Outcome::failure);
}

}  // namespace kelvari
