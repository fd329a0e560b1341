#include "mount/mount_options_texts.hpp"

#include <cstdio>
#include <cstring>

#include "mount/edit_entry.hpp"

namespace kelvari {

namespace {

std::string quoted(const std::string& text) { return fill(_("“{1}”"), {text}); }

// An option as it can be shown: control characters as escapes, so a line feed does not break the
// sentence and a NUL does not end it.
std::string shown(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c == '\0') out += "\\0";
    else if (byte < 0x20 || byte == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

std::string octal(mode_t mask) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mask & 0777));
  return text;
}

// rw-r--r-- for the permissions a mask leaves.
std::string permissions(mode_t mask, bool folder) {
  const mode_t mode = (folder ? 0777 : 0666) & ~mask;
  std::string text;
  for (int shift = 6; shift >= 0; shift -= 3) {
    text += (mode >> shift) & 4 ? 'r' : '-';
    text += (mode >> shift) & 2 ? 'w' : '-';
    text += (mode >> shift) & 1 ? 'x' : '-';
  }
  return text;
}

std::string control_name(OptionControl control) {
  switch (control) {
    case OptionControl::read_only:
      return read_only_text();
    case OptionControl::at_boot:
      return at_boot_text();
    case OptionControl::owner:
      return _("Owner");
    case OptionControl::compress:
      return compress_text();
    case OptionControl::subvolume:
      return _("Subvolume");
  }
  return {};
}

std::string names(const std::vector<std::string>& list) {
  std::string text;
  for (const auto& name : list) text += (text.empty() ? "" : ", ") + name;
  return text;
}

std::string top_folder_text(TopFolder outcome, const Account& owner) {
  switch (outcome) {
    case TopFolder::given:
      return fill(_("The top folder now belongs to {1}."), {account_text(owner)});
    case TopFolder::not_empty:
      return _("The top folder keeps its owner: the filesystem holds files already.");
    case TopFolder::failed:
      return fill(_("The top folder could not be given to {1} (see Details)."), {account_text(owner)});
  }
  return {};
}

}  // namespace

std::string options_button_text() { return _("Options…"); }
std::string edit_options_button_text() { return _("Edit Options…"); }

std::string options_button_tooltip(const std::string& chosen_line) {
  if (chosen_line.empty())
    return _("The default options; see and change them here: who owns the drive, read-only, mount at boot and more, with the line for /etc/fstab");
  return fill(_("Writes to /etc/fstab: {1}"), {chosen_line});
}

std::string options_window_title(const std::string& device) {
  return fill(_("Mount Options – {1}"), {device});
}

std::string options_heading(const std::string& device, const std::string& type) {
  return fill(_("How {1} ({2}) is mounted"), {device, type});
}

std::string account_text(const Account& account) {
  if (!account.name.empty()) return account.name;
  return fill(_("user {1}"), {std::to_string(account.uid)});
}

std::string owner_text(OwnerWay way, const Account& owner) {
  if (way == OwnerWay::top_folder)
    return fill(_("Give {1} the top folder"), {account_text(owner)});
  return fill(_("Owned by {1}"), {account_text(owner)});
}

std::string owner_tooltip(OwnerWay way, const Account& owner, mode_t fmask, mode_t dmask) {
  const std::string who = account_text(owner);
  if (way == OwnerWay::top_folder)
    return fill(_("ext4 and Btrfs keep owners themselves. After the mount, {1} is given the top folder (chown) while the filesystem holds nothing but lost+found; one with files stays as it is."), {who});
  const std::string options = "uid=" + std::to_string(owner.uid) + ", gid=" + std::to_string(owner.gid) +
                              ", fmask=" + octal(fmask) + ", dmask=" + octal(dmask);
  return fill(_("FAT32, exFAT and NTFS have no owners: without these options everything belongs to root, and {1} cannot write. With them every file belongs to {1} (files {2}, folders {3}): {4}."), {who, permissions(fmask, false), permissions(dmask, true), options});
}

std::string top_folder_unavailable_text(bool mounted) {
  return mounted ? _("The filesystem holds files already: its top folder keeps its owner.")
                 : _("Only a mounted filesystem can hand over its top folder.");
}

std::string owner_choice_text() { return _("Owner:"); }
std::string read_only_text() { return _("Read-only"); }
std::string read_only_tooltip() {
  return _("ro: nothing on the drive is changed.");
}
std::string at_boot_text() { return _("Mount at boot"); }

std::string at_boot_tooltip(bool nofail) {
  const std::string off = _("Cleared, the line says noauto: the system does not mount the drive at boot. ");
  if (!nofail)
    return off + _("The running system lives on this drive: its line gets no nofail, since the system cannot start without it.");
  return off + _("nofail stays either way: when the drive is missing at boot, the system still starts instead of stopping in the emergency shell.");
}

std::string compress_text() { return _("Compress (zstd)"); }
std::string compress_tooltip() {
  return _("compress=zstd: Btrfs compresses what is written from now on; existing files stay as they are.");
}
std::string subvolume_text() { return _("Subvolume:"); }
std::string top_level_text() { return _("Default (no subvol=)"); }
std::string subvolumes_unread_text() {
  return _("The subvolumes could not be read (see Details).");
}
std::string expert_text() { return _("Further options:"); }
std::string expert_tooltip() {
  return _("Separated by commas, as in /etc/fstab, for example errors=remount-ro or x-gvfs-show. Refused is what would break the line or mount another device.");
}

std::string driver_note(const std::string& type) {
  if (type == "ntfs3")
    return _("NTFS is mounted by the kernel's ntfs3 driver; it needs no package.");
  if (type == "ntfs-3g" || type == "lowntfs-3g")
    return _("NTFS is mounted by ntfs-3g (FUSE, package ntfs-3g): the kernel has no ntfs3 driver.");
  if (type == "exfat-fuse")
    return _("exFAT is mounted by exfat-fuse (FUSE, package fuse-exfat): the kernel has no exFAT driver.");
  return {};
}

std::string line_label(bool edit) {
  return edit ? _("This line replaces the current one in /etc/fstab:")
              : _("This line goes into /etc/fstab after the mount:");
}

std::string reading_text() { return _("Reading…"); }
std::string saving_text() { return _("Saving…"); }
std::string no_line_text() {
  return _("No line of /etc/fstab names this device any more.");
}
std::string cancel_text() { return _("Cancel"); }
std::string accept_text(bool edit) { return edit ? _("Save") : _("OK"); }

std::string option_problem_text(const OptionProblem& problem) {
  const std::string what = quoted(shown(problem.option));
  switch (problem.fault) {
    case OptionFault::line_break:
      return fill(_("{1} holds a line break: a line of /etc/fstab cannot hold one."), {what});
    case OptionFault::nul:
      return fill(_("{1} holds a NUL character: every program would read the line as ending there."), {what});
    case OptionFault::control:
      return fill(_("{1} holds a control character; no mount option needs one."), {what});
    case OptionFault::hash:
      return fill(_("{1} holds a #: other readers of /etc/fstab take it for the start of a comment."), {what});
    case OptionFault::backslash:
      return fill(_("{1} holds a backslash: libmount would read it as the start of an escape such as \\040."), {what});
    case OptionFault::quote:
      return fill(_("{1} holds a quote: libmount reads quotes as enclosing a value and drops an unclosed one with everything after it."), {what});
    case OptionFault::comma_in_value:
      return fill(_("The subvolume {1} holds a comma, which would split the options there."), {what});
    case OptionFault::other_device:
      return fill(_("{1} would make mount use another device, file or program than this line's; Kelvari does not write it."), {what});
    case OptionFault::mount_kind:
      return fill(_("{1} turns the line into another kind of mount; it would no longer mount this filesystem."), {what});
    case OptionFault::set_by_control:
      return fill(_("{1} is set by {2}; please choose it there."), {what, quoted(control_name(problem.control))});
    case OptionFault::libmount:
      return fill(_("libmount does not read the options {1} back as they would be written."), {what});
  }
  return {};
}

Text subvolume_mount_step() {
  return [] { return _("Mount the top level read-only to read the subvolumes"); };
}
Text subvolume_list_step() { return [] { return _("List the subvolumes"); }; }
Text subvolume_umount_step() { return [] { return _("Unmount again"); }; }
Text remount_step() { return [] { return _("Remount with the new options"); }; }
Text remount_back_step() {
  return [] { return _("Remount with the old options again"); };
}
Text trial_mount_step() {
  return [] { return _("Mount with the new options on trial"); };
}
Text trial_umount_step() { return [] { return _("Unmount the trial again"); }; }
Text rewrite_step() { return [] { return _("Replace the line in /etc/fstab"); }; }

Text rewrite_meaning(LineEdit edit) {
  return [edit] {
    switch (edit) {
      case LineEdit::done:
        return _("1 line replaced, every other byte unchanged");
      case LineEdit::not_found:
        return _("The line is no longer in the file; nothing written");
      case LineEdit::refused:
        return _("The new line would not be one line; nothing written");
      case LineEdit::failed:
        return _("The file could not be locked, read or replaced; it is unchanged");
    }
    return std::string();
  };
}

Text top_folder_step_title(const std::string& dir, const Account& owner) {
  return [dir, owner] {
    return fill(_("Give {1} the top folder {2}"), {account_text(owner), dir});
  };
}

Text top_folder_meaning(TopFolder outcome, int error) {
  return [outcome, error] {
    switch (outcome) {
      case TopFolder::given:
        return _("handed over");
      case TopFolder::not_empty:
        return _("holds files already: stays as it is");
      case TopFolder::failed:
        return std::string("chown: ") + std::strerror(error);
    }
    return std::string();
  };
}

bool edit_succeeded(const EditResult& result) {
  const bool saved = result.status == EditStatus::saved || result.status == EditStatus::unchanged;
  return saved && result.top_folder != TopFolder::failed;
}

std::string edit_heading(const EditResult& result) {
  switch (result.status) {
    case EditStatus::saved:
      return _("Options saved");
    case EditStatus::unchanged:
      if (result.top_folder == TopFolder::given) return _("Top folder handed over");
      if (result.top_folder == TopFolder::failed)
        return _("The top folder could not be handed over");
      return _("Nothing changed");
    case EditStatus::refused:
      return _("Options refused");
    case EditStatus::mount_refused:
      return _("mount refused the options");
    case EditStatus::line_gone:
      return _("The line has changed");
    case EditStatus::write_failed:
      return _("/etc/fstab could not be changed");
  }
  return {};
}

std::string edit_detail(const EditResult& result) {
  std::string text;
  const auto add = [&](const std::string& part) {
    if (!part.empty()) text += (text.empty() ? "" : "\n\n") + part;
  };
  const std::string kept = _("/etc/fstab stays as it was.");
  switch (result.status) {
    case EditStatus::saved:
      add(_("The line in /etc/fstab now reads:\n") + result.new_line);
      if (result.remounted)
        add(fill(_("{1} is remounted with the new options."), {result.mount_point}));
      if (result.tried_mount)
        add(_("mount took the options: mounted on trial and unmounted again."));
      if (result.mounted_elsewhere)
        add(fill(_("The drive is mounted at {1}, not where the line says: the options apply when it is mounted through this line."), {result.mount_point}));
      if (!result.later.empty())
        add(fill(_("A remount cannot change this; it takes effect after an unmount and mount, or a reboot: {1}."), {names(result.later)}));
      break;
    case EditStatus::unchanged:
      add(_("The options are the line's; ") + kept);
      break;
    case EditStatus::refused:
      if (result.problem) add(option_problem_text(*result.problem));
      add(kept);
      break;
    case EditStatus::mount_refused:
      add(_("The line stays as it was:\n") + result.old_line);
      break;
    case EditStatus::line_gone:
      add(_("The line is no longer in /etc/fstab as it was; another window may have changed it. Nothing was written."));
      break;
    case EditStatus::write_failed:
      add(_("The file stays as it was. Another Kelvari window may be holding it, or it is read-only."));
      break;
  }
  if (result.status == EditStatus::line_gone || result.status == EditStatus::write_failed) {
    if (result.restored)
      add(_("The filesystem is mounted with the old options again."));
    else if (result.remounted)
      add(_("The filesystem runs with the new options until it is unmounted."));
  }
  if (result.top_folder) add(top_folder_text(*result.top_folder, result.owner));
  if (!result.said.empty()) add(_("mount said:\n") + result.said);
  return text;
}

}  // namespace kelvari
