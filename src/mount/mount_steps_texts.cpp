#include "mount/mount_steps_texts.hpp"

namespace kelvari {

Text mount_point_step(const std::string& dir) {
  return [dir] { return fill(_("Create the mount point {1}"), {dir}); };
}

Text mount_point_meaning(bool created, const std::string& failure) {
  return [created, failure] {
    if (!failure.empty()) return failure;
    return created ? _("created") : _("was there already");
  };
}

Text target_check_step(const std::string& target) {
  return [target] { return fill(_("Look into {1}"), {target}); };
}

Text target_check_meaning(bool occupied) {
  return [occupied] {
    return occupied ? _("It holds something; nothing is mounted over it.")
                    : _("empty or not there yet");
  };
}

Text mount_step(const std::string& device, const std::string& target) {
  return [device, target] { return fill(_("Mount {1} at {2}"), {device, target}); };
}

Text fstab_add_step() {
  return [] { return _("Add the entry to /etc/fstab"); };
}

Text fstab_added_meaning(bool ok, const std::string& line) {
  return [ok, line] {
    return ok ? _("Added: ") + line
              : _("The file could not be locked or written; it stays as it was.");
  };
}

Text fstab_remove_step(const std::string& device) {
  return [device] {
    return fill(_("Remove the lines of {1} from /etc/fstab"), {device});
  };
}

Text fstab_removed_meaning(bool ok, const std::vector<std::string>& lines) {
  return [ok, lines] {
    if (!ok)
      return _("The file could not be locked, read or replaced; it stays as it was.");
    if (lines.empty()) return _("No line named it; the file stays unchanged.");
    return _("Removed: ") + lines_text(lines.size()) + "\n" + joined(lines, "\n");
  };
}

Text as_said(const std::string& words) {
  return [words] { return words; };
}

std::string lines_text(std::size_t count) {
  const std::string n = std::to_string(count);
  return fill(n_("{1} line", "{1} lines", count), {n});
}

}  // namespace kelvari
