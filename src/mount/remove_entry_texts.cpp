#include "mount/remove_entry_texts.hpp"

#include "core/texts.hpp"

namespace kelvari {

std::string remove_entry_button_text() { return _("Remove Entry"); }

EntryQuestion remove_entry_question(const std::string& device, const std::vector<std::string>& lines) {
  const unsigned long count = lines.size();
  return {fill(n_("Remove the entry of {1} from /etc/fstab?", "Remove the entries of {1} from /etc/fstab?", count),
               {device}),
          fill(n_("This line is removed; the system then no longer mounts the device at boot:\n\n{1}",
                  "These lines are removed; the system then no longer mounts the device at boot:\n\n{1}", count),
               {joined(lines, "\n")}),
          _("Remove")};
}

std::string remove_entry_heading(const RemoveEntryResult& result) {
  return result.ok ? _("Entry removed")
                   : _("/etc/fstab could not be changed");
}

std::string remove_entry_detail(const std::string& device, const RemoveEntryResult& result) {
  if (!result.ok)
    return _("The file stays as it was. Another Kelvari window may be holding it, or it is read-only.");
  if (result.lines.empty())
    return fill(_("No line named {1}; /etc/fstab stays unchanged."), {device});
  return _("Removed from /etc/fstab:\n\n") + joined(result.lines, "\n");
}

}  // namespace kelvari
