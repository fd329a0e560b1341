/*
 * Drives the options form from reading the partition to handing back or saving the choices. The
 * constructor builds the controls and starts prepare_options as a job; fill puts its result into
 * subject_, owners_, subvolumes_ and the controls. After that a change to a control runs update,
 * which takes the note, the shown line and the problem afresh from options(). accept then either
 * passes the options to on_chosen_ or runs edit_entry as a second job, which ends in finish_save.
 * An empty subject_ means still reading, filling_ mutes update while code sets the controls, and
 * saving_ blocks closing and a second save.
 */
#include "mount/mount_options_window.hpp"

#include <sigc++/adaptors/track_obj.h>
#include <gtkmm/box.h>
#include <gtkmm/stringlist.h>

#include "core/texts.hpp"
#include "mount/mount_options_texts.hpp"
#include "ui/accessible.hpp"
#include "ui/result_window.hpp"
#include "ui/retire.hpp"

namespace kelvari {

namespace {

// Lets two spellings of one subvolume path compare equal: "/@home" and "@home" both give "@home".
// A path of slashes only, or an empty one, gives an empty string.
std::string without_leading_slashes(const std::string& path) {
  std::size_t start = 0;
  while (start < path.size() && path[start] == '/') ++start;
  return path.substr(start);
}

// The label is managed, so the container it is appended to owns it, and callers keep plain
// pointers.
Gtk::Label* left_label(bool wrap = true) {
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->set_xalign(0);
  label->set_wrap(wrap);
  return label;
}

Glib::RefPtr<Gtk::StringList> string_list(const std::vector<std::string>& texts) {
  std::vector<Glib::ustring> items(texts.begin(), texts.end());
  return Gtk::StringList::create(items);
}

// The old field of a line, as edit_entry reads it.
std::string field_of(const std::string& line) {
  // The options are the fourth fstab field, index 3. A line with only three fields has none, so it
  // counts as "defaults".
  const auto fields = fstab_fields(line);
  return fields.size() > 3 ? fields[3] : "defaults";
}

}  // namespace

MountOptionsWindow::MountOptionsWindow(Gtk::Window& parent, JobLayer& jobs, OptionsRequest request,
                                       std::function<void(const MountOptions&)> on_chosen,
                                       std::function<void(const EditResult&)> on_saved)
    : parent_(&parent), jobs_(jobs), request_(std::move(request)), on_chosen_(std::move(on_chosen)),
      on_saved_(std::move(on_saved)) {
  set_transient_for(parent);
  set_modal(true);
  set_default_size(620, -1);

  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
  box->set_margin(20);

  auto* top = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
  spinner = Gtk::make_managed<Gtk::Spinner>();
  top->append(*spinner);
  heading_label = left_label();
  heading_label->add_css_class("heading");
  heading_label->set_hexpand(true);
  top->append(*heading_label);
  box->append(*top);

  note_label = left_label();
  note_label->add_css_class("dim-label");
  box->append(*note_label);

  owner_check = Gtk::make_managed<Gtk::CheckButton>();
  box->append(*owner_check);
  // The row holds the label and the drop-down, so hiding it through the drop-down's parent, as
  // show_applicable does, takes away both.
  auto* owner_row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  owner_row->set_margin_start(28);
  owner_choice_label = left_label(false);
  owner_row->append(*owner_choice_label);
  owner_drop_down = Gtk::make_managed<Gtk::DropDown>();
  label_by(*owner_drop_down, *owner_choice_label);
  owner_row->append(*owner_drop_down);
  box->append(*owner_row);

  read_only_check = Gtk::make_managed<Gtk::CheckButton>();
  box->append(*read_only_check);
  at_boot_check = Gtk::make_managed<Gtk::CheckButton>();
  box->append(*at_boot_check);
  compress_check = Gtk::make_managed<Gtk::CheckButton>();
  box->append(*compress_check);

  auto* subvolume_row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  subvolume_label = left_label(false);
  subvolume_row->append(*subvolume_label);
  subvolume_drop_down = Gtk::make_managed<Gtk::DropDown>();
  label_by(*subvolume_drop_down, *subvolume_label);
  subvolume_row->append(*subvolume_drop_down);
  box->append(*subvolume_row);

  expert_label = left_label(false);
  box->append(*expert_label);
  expert_entry = Gtk::make_managed<Gtk::Entry>();
  label_by(*expert_entry, *expert_label);
  box->append(*expert_entry);

  line_heading = left_label();
  line_heading->set_margin_top(6);
  box->append(*line_heading);
  line_view = left_label();
  // An options field is one long run joined by commas, without spaces to break at, so the line may
  // wrap at any character.
  line_view->set_wrap_mode(Pango::WrapMode::CHAR);
  line_view->set_selectable(true);
  line_view->add_css_class("monospace");
  box->append(*line_view);

  problem_label = left_label();
  problem_label->add_css_class("error");
  problem_label->set_visible(false);
  box->append(*problem_label);

  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  buttons->set_halign(Gtk::Align::END);
  buttons->set_margin_top(6);
  cancel_button = Gtk::make_managed<Gtk::Button>();
  buttons->append(*cancel_button);
  accept_button = Gtk::make_managed<Gtk::Button>();
  accept_button->add_css_class("suggested-action");
  buttons->append(*accept_button);
  box->append(*buttons);
  set_child(*box);

  // Hidden until the subject is read and says what applies.
  for (Gtk::Widget* part : std::initializer_list<Gtk::Widget*>{owner_check, owner_row, compress_check, subvolume_row})
    part->set_visible(false);

  // Connected before the controls have their values, so code that sets several of them must hold
  // filling_ true, or update would run on a half-filled form.
  for (auto* check : {owner_check, read_only_check, at_boot_check, compress_check})
    check->signal_toggled().connect(sigc::mem_fun(*this, &MountOptionsWindow::update));
  for (auto* drop_down : {owner_drop_down, subvolume_drop_down})
    drop_down->property_selected().signal_changed().connect(sigc::mem_fun(*this, &MountOptionsWindow::update));
  expert_entry->signal_changed().connect(sigc::mem_fun(*this, &MountOptionsWindow::update));
  expert_entry->signal_activate().connect(sigc::mem_fun(*this, &MountOptionsWindow::accept));
  cancel_button->signal_clicked().connect([this] {
    if (!saving_) withdraw(*this);
  });
  accept_button->signal_clicked().connect(sigc::mem_fun(*this, &MountOptionsWindow::accept));
  // A save under way is not cut off: the window stays until its result is in.
  withdraw_when_closed(*this, [this] { return saving_; });
  run_on_escape(*this, [this] {
    if (!saving_) withdraw(*this);
  });

  relabel();
  set_busy(true);
  set_visible(true);

  OptionsSubject if_not_started;
  if_not_started.request = request_;
  if_not_started.type = request_.fstype;
  // Dropped once the window is gone.
  sigc::slot<void(OptionsSubject)> filled =
      sigc::track_object([this](OptionsSubject subject) { fill(std::move(subject)); }, *this);
  // The job works on its own copy of the request and captures no pointer to the window, so the
  // window may be destroyed while it runs.
  jobs_.run<OptionsSubject>([request = request_](const JobContext&) { return prepare_options(request); },
                            [filled](OptionsSubject subject) { filled(std::move(subject)); }, std::move(if_not_started));
}

MountOptionsWindow::~MountOptionsWindow() = default;

void MountOptionsWindow::fill(OptionsSubject subject) {
  filling_ = true;
  const MountOptions& start = subject.options;
  owners_.clear();
  const auto add_owner = [&](const Account& account) {
    // The first entry for a uid wins, so the same account coming from the line, the desktop and
    // the account list is offered once.
    for (const auto& known : owners_)
      if (known.uid == account.uid) return;
    owners_.push_back(account);
  };
  // The order decides the default, since entry 0 is selected below. With 1001 in the line, 1000 as
  // desktop and both in accounts, the list is 1001, 1000. A line owner with uid 0 is not added, so
  // the desktop's account then comes first.
  if (start.owner.uid != 0) add_owner(start.owner);
  if (subject.desktop) add_owner(*subject.desktop);
  for (const auto& account : subject.accounts) add_owner(account);

  subvolumes_ = subject.subvolumes;
  // Position in the drop-down, where 0 is the top level and subvolumes_[i] stands at i + 1. With
  // "@" and "@home" read and "/@home" in the line, the match at i = 1 gives 2.
  std::size_t chosen_subvolume = 0;
  if (!start.subvolume.empty()) {
    const std::string wanted = without_leading_slashes(start.subvolume);
    for (std::size_t i = 0; i < subvolumes_.size(); ++i)
      if (without_leading_slashes(subvolumes_[i]) == wanted) chosen_subvolume = i + 1;
    // The line's subvolume was not among those read, for instance because the list could not be
    // read. It is added at the end and chosen, so that saving another change does not drop it from
    // the line.
    if (chosen_subvolume == 0) {
      subvolumes_.push_back(start.subvolume);
      chosen_subvolume = subvolumes_.size();
    } else {
      // The line's own spelling (a leading slash or not) is what stays in it.
      subvolumes_[chosen_subvolume - 1] = start.subvolume;
    }
  }

  subject_ = std::move(subject);
  // Builds the drop-downs' models from the new owners_ and subvolumes_; the positions selected
  // next would not exist before that. As filling_ is set, it does not run update.
  relabel();
  owner_drop_down->set_selected(0);
  subvolume_drop_down->set_selected(static_cast<guint>(chosen_subvolume));
  owner_check->set_active(start.owned);
  read_only_check->set_active(start.read_only);
  at_boot_check->set_active(start.at_boot);
  compress_check->set_active(start.compress);
  expert_entry->set_text(start.expert);
  filling_ = false;
  // Must come before the updates below: options() counts the owner box only while it is visible.
  show_applicable();
  set_busy(false);
  update();
}

void MountOptionsWindow::show_applicable() {
  const std::string family = filesystem_family(request_.fstype);
  const OwnerWay way = owner_way(request_.fstype);
  const bool owner_offered = way != OwnerWay::none && !owners_.empty();
  owner_check->set_visible(owner_offered);
  // With a single account there is nothing to choose, and the box's own label already names it.
  owner_drop_down->get_parent()->set_visible(owner_offered && owners_.size() > 1);
  compress_check->set_visible(family == "btrfs");
  subvolume_drop_down->get_parent()->set_visible(family == "btrfs" && !subvolumes_.empty());
}

MountOptions MountOptionsWindow::options() const {
  // Starts from what was read, so values without a control here, such as nofail, fmask and dmask,
  // are carried over unchanged.
  MountOptions chosen = subject_ ? subject_->options : MountOptions{};
  const guint owner = owner_drop_down->get_selected();
  // With no accounts the drop-down reports an invalid position, the largest guint, which fails
  // this test and leaves the owner as read.
  if (owner < owners_.size()) chosen.owner = owners_[owner];
  chosen.owned = owner_check->get_visible() && owner_check->get_active();
  chosen.read_only = read_only_check->get_active();
  chosen.at_boot = at_boot_check->get_active();
  const bool btrfs = filesystem_family(request_.fstype) == "btrfs";
  chosen.compress = btrfs && compress_check->get_active();
  const guint subvolume = subvolume_drop_down->get_selected();
  // Entry 0, the top level, gives an empty subvolume, and entry 2 gives subvolumes_[1]. The upper
  // bound also rejects the invalid position of a drop-down without a selection.
  chosen.subvolume = btrfs && subvolume >= 1 && subvolume <= subvolumes_.size() ? subvolumes_[subvolume - 1] : "";
  chosen.expert = expert_entry->get_text();
  return chosen;
}

std::string MountOptionsWindow::shown_line() const {
  if (!subject_) return {};
  const MountOptions chosen = options();
  const std::string type = options_type(subject_->type, request_.fstype);
  const std::string field = options_field(chosen, type);
  if (!request_.edit) {
    std::string line = entry_line(request_.uuid, request_.target, subject_->type, field);
    // Drops the line feed that ends the entry, as the form shows the line without it.
    line.pop_back();
    return line;
  }
  if (subject_->line.empty()) return {};
  const std::string old_field = field_of(subject_->line);
  // Compares the choices with the old field after parsing and writing it back in the same way. If
  // nothing has really changed, the line is shown exactly as it stands, not with its options in
  // another order or spelling.
  if (field == options_field(parse_options(old_field, type), type)) return subject_->line;
  return with_options_field(subject_->line, field).value_or(subject_->line);
}

// Also empty while nothing has been read yet, so an empty answer alone does not mean the options
// can be written; callers check ready() as well.
std::string MountOptionsWindow::problem() const {
  if (!subject_) return {};
  if (request_.edit && subject_->line.empty()) return no_line_text();
  const auto found = check_options(options(), options_type(subject_->type, request_.fstype));
  return found ? option_problem_text(*found) : std::string();
}

void MountOptionsWindow::update() {
  if (filling_) return;
  const OwnerWay way = owner_way(request_.fstype);
  const MountOptions chosen = options();
  owner_check->set_label(owner_text(way, chosen.owner));
  set_accessible_name(*owner_check, owner_text(way, chosen.owner));
  set_tooltip(*owner_check, owner_tooltip(way, chosen.owner, chosen.fmask, chosen.dmask));

  std::string note = subject_ ? driver_note(subject_->type) : std::string();
  const auto add_note = [&](const std::string& part) {
    if (!part.empty()) note += (note.empty() ? "" : "\n") + part;
  };
  // Skipped during a save, because set_busy has greyed the box out and set_sensitive below could
  // enable it again while the job runs.
  if (subject_ && way == OwnerWay::top_folder && owner_check->get_visible() && request_.edit && !saving_) {
    // A top folder is handed over only when there is one to see and nothing in it yet.
    const bool mounted = !subject_->mount_point.empty();
    // The folder already belongs to the chosen account: the box is greyed out but keeps its tick,
    // and no note is added. With owner 1000 on disk, choosing 1000 ends here, while choosing 1001
    // needs a mounted, empty top folder.
    const bool theirs = subject_->top_folder_owner && *subject_->top_folder_owner == chosen.owner.uid;
    const bool can_give = mounted && subject_->top_folder_empty && !theirs;
    owner_check->set_sensitive(can_give);
    if (!can_give && !theirs) {
      // Unticking emits toggled and so runs update once more inside this call. The inner run finds
      // the box unticked and goes no deeper.
      if (owner_check->get_active()) owner_check->set_active(false);
      add_note(top_folder_unavailable_text(mounted));
    }
  }
  if (subject_ && filesystem_family(request_.fstype) == "btrfs" && !subject_->subvolumes_read)
    add_note(subvolumes_unread_text());
  note_label->set_text(note);
  note_label->set_visible(!note.empty());

  line_view->set_text(shown_line());
  const std::string why = problem();
  problem_label->set_text(why);
  problem_label->set_visible(!why.empty());
  accept_button->set_sensitive(ready() && !saving_ && why.empty());
}

// Callers set saving_ first, since the Cancel button and the heading depend on it. relabel comes
// last because, once a subject is there, it runs update, which narrows the plain on or off set
// here: the owner box of a top folder and the accept button while there is a problem.
void MountOptionsWindow::set_busy(bool busy) {
  spinner->set_visible(busy);
  if (busy) spinner->start();
  else spinner->stop();
  for (Gtk::Widget* control : std::initializer_list<Gtk::Widget*>{owner_check, owner_drop_down, read_only_check,
                                                                  at_boot_check, compress_check, subvolume_drop_down,
                                                                  expert_entry})
    control->set_sensitive(!busy);
  accept_button->set_sensitive(!busy && ready());
  // Only a save disables Cancel; the form can still be left while it is reading.
  cancel_button->set_sensitive(!saving_);
  relabel();
}

void MountOptionsWindow::accept() {
  // Enter in the options entry calls this directly, whatever the state of the accept button, so
  // the same conditions are tested again.
  if (!ready() || saving_ || !problem().empty()) return;
  if (!request_.edit) {
    const MountOptions chosen = options();
    // Choices and callback are copied before the window is withdrawn, so the call below no longer
    // depends on its members.
    const auto on_chosen = on_chosen_;
    withdraw(*this);
    if (on_chosen) on_chosen(chosen);
    return;
  }
  // Taken before the form goes busy, and the job gets a copy. It carries the line as read when the
  // form opened, next to the new options.
  EditRequest edit{request_.device, request_.fstype, subject_->line, options(), request_.fstab};
  saving_ = true;
  set_busy(true);
  EditResult if_not_started;
  if_not_started.device = request_.device;
  if_not_started.old_line = subject_->line;
  sigc::slot<void(EditResult)> saved =
      sigc::track_object([this](EditResult result) { finish_save(std::move(result)); }, *this);
  jobs_.run<EditResult>([edit](const JobContext&) { return edit_entry(edit); },
                        [saved](EditResult result) { saved(std::move(result)); }, std::move(if_not_started),
                        JobLayer::Hold::keep_open);
}

void MountOptionsWindow::finish_save(EditResult result) {
  // Cleared before set_busy, which would otherwise leave Cancel disabled and the heading on the
  // saving text.
  saving_ = false;
  set_busy(false);
  update();
  const bool ok = edit_succeeded(result);
  // The owner may let this window go from the callback.
  const auto on_saved = on_saved_;
  const std::string heading = edit_heading(result), detail = edit_detail(result);
  const auto outcome = ok ? ResultWindow::Outcome::success : ResultWindow::Outcome::failure;
  // Refused, the form stays with the choices for another try, and the result shows over it.
  if (ok) withdraw(*this);
  show_result(ok ? *parent_ : static_cast<Gtk::Window&>(*this), heading, detail, result.log, outcome,
              result.status == EditStatus::saved ? after_save_ : std::nullopt);
  // Last, because the callback may destroy the window; no member may be used after it.
  if (on_saved) on_saved(result);
}

void MountOptionsWindow::relabel() {
  set_title(options_window_title(request_.device));
  const std::string type = subject_ ? subject_->type : request_.fstype;
  heading_label->set_text(saving_ ? saving_text() : subject_ ? options_heading(request_.device, type) : reading_text());
  set_accessible_name(*spinner, saving_ ? saving_text() : reading_text());
  owner_choice_label->set_text(owner_choice_text());
  set_accessible_name(*owner_drop_down, owner_choice_text());
  read_only_check->set_label(read_only_text());
  set_accessible_name(*read_only_check, read_only_text());
  set_tooltip(*read_only_check, read_only_tooltip());
  at_boot_check->set_label(at_boot_text());
  set_accessible_name(*at_boot_check, at_boot_text());
  // Until the line is read, the tooltip goes by the drive: nofail is assumed unless it is the
  // system's own.
  set_tooltip(*at_boot_check, at_boot_tooltip(subject_ ? subject_->options.nofail : !request_.system_drive));
  compress_check->set_label(compress_text());
  set_accessible_name(*compress_check, compress_text());
  set_tooltip(*compress_check, compress_tooltip());
  subvolume_label->set_text(subvolume_text());
  set_accessible_name(*subvolume_drop_down, subvolume_text());
  expert_label->set_text(expert_text());
  set_accessible_name(*expert_entry, expert_text());
  set_tooltip(*expert_entry, expert_tooltip());
  line_heading->set_text(line_label(request_.edit));
  set_accessible_name(*line_view, line_label(request_.edit));
  cancel_button->set_label(cancel_text());
  set_accessible_name(*cancel_button, cancel_text());
  accept_button->set_label(accept_text(request_.edit));
  set_accessible_name(*accept_button, accept_text(request_.edit));

  // The drop-downs' texts too, keeping what is chosen.
  const bool was_filling = filling_;
  // Replacing a model changes the selection and emits a signal, so update is muted until the old
  // positions are back. The previous value is restored rather than false, because fill calls this
  // while filling itself.
  filling_ = true;
  const guint owner = owner_drop_down->get_selected();
  std::vector<std::string> owner_names;
  for (const auto& account : owners_) owner_names.push_back(account_text(account));
  owner_drop_down->set_model(string_list(owner_names));
  if (owner < owners_.size()) owner_drop_down->set_selected(owner);
  const guint subvolume = subvolume_drop_down->get_selected();
  std::vector<std::string> subvolume_names = {top_level_text()};
  subvolume_names.insert(subvolume_names.end(), subvolumes_.begin(), subvolumes_.end());
  subvolume_drop_down->set_model(string_list(subvolume_names));
  // On the first call there is no model yet and the position is invalid, so the top level is
  // chosen.
  subvolume_drop_down->set_selected(subvolume <= subvolumes_.size() ? subvolume : 0);
  filling_ = was_filling;
  // Renews the texts that depend on the choices, such as the owner box's label, the notes and the
  // problem. update never calls relabel, so this cannot loop.
  if (!filling_ && subject_) update();
}

}  // namespace kelvari
