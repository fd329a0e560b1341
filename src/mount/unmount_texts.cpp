#include "mount/unmount_texts.hpp"

namespace kelvari {

namespace {

// What the removal did to /etc/fstab.
std::string removal_note(const UnmountOutcome& outcome) {
  if (!outcome.fstab_updated)
    return _("But /etc/fstab could not be updated; its entries are still in it.");
  const int n = outcome.removed_lines;
  if (n == 0) return _("No line of /etc/fstab named this drive.");
  return fill(n_("Removed from /etc/fstab: {1} line.", "Removed from /etc/fstab: {1} lines.", static_cast<unsigned long>(n)),
              {std::to_string(n)});
}

}  // namespace

std::string unmount_button_text() { return _("Unmount"); }

std::string unmount_tooltip(bool holds_system) {
  return holds_system ? _("System drive: the running system needs this mount.")
                      : _("Unmount drive");
}

std::string unmount_dialog_title() { return _("Unmount"); }
std::string mounted_at_text() { return _("Mounted at: "); }
// The underscores mark mnemonics, shown only while Alt is held.
std::string also_remove_from_fstab_text() { return _("Also _remove from /etc/fstab"); }
std::string unmount_cancel_text() { return _("_Cancel"); }
std::string unmount_confirm_text() { return _("_Unmount"); }

Text umount_step(const std::string& device, bool forced) {
  return [device, forced] {
    return forced ? fill(_("Unmount {1} by force"), {device})
                  : fill(_("Unmount {1}"), {device});
  };
}

std::string unmount_heading(const UnmountOutcome& outcome) {
  return outcome.unmounted ? _("Success") : _("Unmount failed");
}

std::string unmount_detail(const UnmountOutcome& outcome, bool remove_from_fstab) {
  if (!outcome.unmounted)
    return _("Could not unmount drive.\nDevice may be in use?") +
           (outcome.reason.empty() ? "" : "\n\n" + outcome.reason);
  std::string detail = _("Drive has been unmounted.");
  if (remove_from_fstab) detail += "\n" + removal_note(outcome);
  return detail;
}

}  // namespace kelvari
