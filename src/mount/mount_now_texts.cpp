#include "mount/mount_now_texts.hpp"

namespace kelvari {

namespace {

std::string other_device(const std::string& other_source) {
  return other_source.empty() ? _("another device") : other_source;
}

}  // namespace

std::string mount_now_button_text() { return _("Mount Now"); }

Text mounted_check_step(const std::string& device, const std::string& target) {
  return [device, target] {
    return fill(_("Check that {1} is what got mounted at {2}"), {device, target});
  };
}

Text mounted_check_meaning(const std::string& device, bool ours, const std::string& other_source) {
  return [device, ours, other_source] {
    return ours ? fill(_("{1} is mounted."), {device})
                : fill(_("{1} got mounted instead of {2}."), {other_device(other_source), device});
  };
}

Text undo_step(const std::string& other_source, const std::string& target) {
  return [other_source, target] {
    return fill(_("Unmount {1} from {2} again"), {other_device(other_source), target});
  };
}

std::string mount_now_heading(const MountNowResult& result) {
  switch (result.status) {
    case MountNowStatus::mounted:
      return _("Mounted");
    case MountNowStatus::already_mounted:
      return _("Already mounted");
    case MountNowStatus::install_failed:
      return _("The tools could not be installed");
    default:
      return _("Could not mount");
  }
}

std::string mount_now_detail(const std::string& device, const MountNowResult& result) {
  std::string text;
  switch (result.status) {
    case MountNowStatus::mounted:
      text = fill(_("{1} is now mounted at {2}, as its line in /etc/fstab says."), {device, result.target});
      break;
    case MountNowStatus::no_entry:
      return fill(_("No line of /etc/fstab names {1}."), {device});
    case MountNowStatus::already_mounted:
      return fill(_("{1} is mounted at {2}."), {device, result.mount_point});
    case MountNowStatus::not_mountable:
      return fill(_("The line names no directory to mount at:\n\n{1}"), {result.line});
    case MountNowStatus::install_failed:
      return install_failure_text(result.install);
    case MountNowStatus::not_empty:
      return fill(_("The directory {1} is not empty. Nothing is mounted over it."), {result.target});
    case MountNowStatus::mount_failed:
      if (result.not_started && result.said.empty())
        return _("mount could not be started.");
      text = _("mount said:");
      break;
    case MountNowStatus::other_device: {
      const std::string other = other_device(result.other_source);
      text = fill(_("mount mounted {1} instead of {2} at {3}: the line names {2} by a name that another device carries too."), {other, device, result.target});
      text += result.left_mounted
                  ? _(" It could not be unmounted again; please unmount it by hand.")
                  : _(" It has been unmounted again.");
      break;
    }
  }
  if (!result.said.empty()) text += "\n\n" + result.said;
  return text;
}

}  // namespace kelvari
