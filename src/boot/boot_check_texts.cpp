#include "boot/boot_check_texts.hpp"

#include <cstdio>
#include <cstring>

#include "core/texts.hpp"

namespace kelvari {

namespace {

using Kind = BootFindingKind;

std::string number(long n) { return std::to_string(n); }

std::string octal(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode);
  return text;
}

std::string file_name(BootFile file, const BootCheckPaths& paths) {
  return file == BootFile::fstab ? paths.fstab : paths.crypttab;
}

// The parts of the summary of lines that end differently at boot, each with its count.
std::string mounting(int count) {
  // TRANSLATORS: a part of "{1} lines: {2}, {3}", how many of the lines would mount
  return fill(n_("{1} would mount at boot", "{1} would mount at boot", static_cast<unsigned long>(count)),
              {number(count)});
}

std::string skipping(int count) {
  // TRANSLATORS: a part of "{1} lines: {2}, {3}", how many of the lines would be skipped
  return fill(n_("{1} would be skipped", "{1} would be skipped", static_cast<unsigned long>(count)), {number(count)});
}

std::string stopping(int count) {
  // TRANSLATORS: a part of "{1} lines: {2}" and "{1} lines: {2}, {3}", how many would stop the boot
  return fill(n_("{1} line would stop the boot", "{1} lines would stop the boot", static_cast<unsigned long>(count)),
              {number(count)});
}

}  // namespace

std::string boot_check_title() { return _("Check Boot Entries"); }

std::string boot_check_open_text() { return _("Check Boot Entries…"); }

std::string boot_summary_tooltip() {
  return _("Whether the boot would mount every line of /etc/fstab; opens the boot check with every line");
}

std::string boot_summary_checking_text() {
  return _("Boot check: checking the lines of /etc/fstab…");
}

std::string boot_check_summary(const BootCheckResult& result) {
  if (!result.fstab_read)
    return fill(_("{1} cannot be read"), {result.paths.fstab});
  const int total = static_cast<int>(result.lines.size());
  const int stops = result.count(BootVerdict::stops_boot);
  const int skipped = result.count(BootVerdict::skipped);
  const std::string n = number(total);
  if (total == 0) return _("No lines: nothing is mounted at boot");
  if (stops == 0 && skipped == 0)
    return total == 1 ? _("1 line, it would mount at boot")
                      : fill(n_("{1} line, all would mount at boot", "{1} lines, all would mount at boot",
                                static_cast<unsigned long>(total)),
                             {n});
  if (stops == 0) {
    if (skipped == total)
      return total == 1 ? _("1 line, it would be skipped at boot")
                        : fill(n_("{1} line, all would be skipped at boot", "{1} lines, all would be skipped at boot",
                                  static_cast<unsigned long>(total)),
                               {n});
    return fill(n_("{1} line: {2}, {3}", "{1} lines: {2}, {3}", static_cast<unsigned long>(total)),
                {n, mounting(total - skipped), skipping(skipped)});
  }
  if (total == 1) return _("1 line would stop the boot");
  if (skipped == 0) return fill(n_("{1} line: {2}", "{1} lines: {2}", static_cast<unsigned long>(total)), {n, stopping(stops)});
  return fill(n_("{1} line: {2}, {3}", "{1} lines: {2}, {3}", static_cast<unsigned long>(total)),
              {n, stopping(stops), skipping(skipped)});
}

std::string boot_check_progress(const BootCheckProgress& progress) {
  if (progress.line == 0) return _("Checking the lines…");
  return fill(_("Trying line {1} by mounting it ({2} of {3})…"),
              {number(progress.line), number(progress.done + 1), number(progress.total)});
}

std::string boot_line_heading(const BootLine& line, const BootCheckPaths& paths) {
  return fill(_("{1}, line {2}"), {file_name(line.file, paths), number(line.number)});
}

std::string boot_verdict_text(const BootLine& line) {
  if (line.file == BootFile::crypttab)
    return line.verdict == BootVerdict::ok ? _("Would be opened at boot")
                                           : _("Would not be opened at boot");
  switch (line.verdict) {
    case BootVerdict::ok:
      return line.swap ? _("Would be turned on at boot")
                       : _("Would mount at boot");
    case BootVerdict::skipped:
      return _("Would be skipped at boot");
    case BootVerdict::stops_boot:
      break;
  }
  return _("Would stop the boot");
}

std::string boot_finding_text(const BootLine& line, const BootFinding& f) {
  const std::string& s = f.subject;
  const bool error = f.severity == Severity::error;
  const bool crypt = line.file == BootFile::crypttab;
  switch (f.kind) {
    case Kind::not_understood:
      return _("libmount cannot read this line; mount -a passes over it at boot.");
    case Kind::noauto:
      return _("The line has noauto: the boot does not mount it.");
    case Kind::root_line:
      return _("The kernel mounts the root filesystem and the boot only remounts it; it was not tried.");
    case Kind::source_found:
      if (f.device.empty() || f.device == s) return fill(_("{1} is there."), {s});
      return fill(_("{1} is the device {2} now."), {s, f.device});
    case Kind::source_missing:
      if (crypt)
        return fill(_("No device present now is {1}: the boot does not open the encrypted volume."),
                    {s});
      if (error)
        return fill(_("No device present now is {1}. Without nofail the boot stops here."),
                    {s});
      if (line.has(Kind::noauto)) return fill(_("No device present now is {1}."), {s});
      return fill(_("No device present now is {1}; with nofail the boot passes over the line."),
                  {s});
    case Kind::source_unsupported_tag:
      return fill(_("{1} looks like NAME=value, but libmount does not know that name (only UUID, LABEL, PARTUUID, PARTLABEL and ID); the mount fails."),
                  {s});
    case Kind::source_not_block_device:
      return fill(_("{1} is not a block device but a folder, a file or a character device."),
                  {s});
    case Kind::source_not_checked:
      return fill(_("{1} names no device (a virtual or a network filesystem); the source was not checked."),
                  {s});
    case Kind::mount_point_found:
      return fill(_("The mount point {1} is a folder."), {s});
    case Kind::mount_point_missing:
      if (!f.other.empty())
        return fill(_("The mount point {1} is missing on the filesystem mounted at {2}; the mount fails."),
                    {s, f.other});
      if (error)
        return fill(_("The mount point {1} is missing; the boot does not create it, so the mount fails and the boot stops, nofail or not."),
                    {s});
      return fill(_("The mount point {1} is missing; the boot does not create it, so the mount fails whenever it is tried."),
                  {s});
    case Kind::mount_point_not_directory:
      return fill(_("The mount point {1} is not a folder; the mount fails."),
                  {s});
    case Kind::mount_point_not_canonical:
      return fill(_("The mount point {1} leads to {2} through a symbolic link or an extra slash; at boot a link may lead elsewhere."),
                  {s, f.other});
    case Kind::mount_point_made_by_mount:
      return fill(_("The mount point {1} is missing; x-mount.mkdir creates it when mounting."),
                  {s});
    case Kind::type_found:
      return fill(_("{1} can be mounted: the kernel has its driver, or its helper program is installed."),
                  {s});
    case Kind::type_from_device:
      return fill(_("The line says auto; the device holds {1}."), {s});
    case Kind::type_not_in_kernel:
      return fill(_("The running kernel has no driver for {1}, neither loaded nor as a module; the mount fails."),
                  {s});
    case Kind::type_mismatch:
      if (f.severity == Severity::info)
        return fill(_("The line says {1}, the device holds {2}; the driver of {1} reads it."),
                    {s, f.other});
      return fill(_("The line says {1}, but {2} holds {3}; the mount fails."),
                  {s, f.device, f.other});
    case Kind::no_filesystem_on_device:
      return fill(_("No filesystem can be found on {1}; the mount fails."),
                  {f.device});
    case Kind::mount_helper_missing:
      return fill(_("{1} is mounted by {2}, which is missing: the package {3} is not installed."),
                  {s, f.other, f.package});
    case Kind::checker_missing:
      return fill(_("The line has a pass number, but {1} is missing (package {2}): fsck -A passes over it at boot."),
                  {f.other, f.package});
    case Kind::pass_without_checker:
      return fill(_("The line has a pass number, but {1} has no checker; fsck -A passes over it (0 would be right)."),
                  {s});
    case Kind::root_pass_not_one:
      return fill(_("The root filesystem should have the pass number 1; the line has {1}."),
                  {number(f.number)});
    case Kind::none_type_without_bind:
      return _("The type none belongs to bind and move lines; this line is neither.");
    case Kind::options_not_parsed:
      return fill(_("libmount cannot read the options {1}; the mount fails."),
                  {s});
    case Kind::swap_option_invalid:
      return fill(_("swapon refuses the option {1}; turning it on fails."),
                  {s});
    case Kind::mounted_now:
      return fill(_("{1} is mounted now; mount -a passes over what is mounted, so the line was not tried."),
                  {s});
    case Kind::mounted_elsewhere:
      return fill(_("The device is mounted at {1} now, so the line was not tried."),
                  {s});
    case Kind::replay_mounted:
      return _("Tried: mounted with the line's options (read-only) and unmounted again.");
    case Kind::replay_failed:
      return fill(_("Trying it failed (mount said: {1})."),
                  {f.said});
    case Kind::replay_timed_out:
      return fill(_("The mount did not answer within {1} ms and was stopped; the boot would hang here."),
                  {number(f.number)});
    case Kind::replay_stopped:
      return _("The check was stopped before this line was tried.");
    case Kind::replay_not_possible:
      return fill(_("The line could not be tried: {1}."), {f.said});
    case Kind::order_before_parent:
      return fill(_("The line comes before line {1}, which mounts {2}, under which {3} lies: at boot that line covers this one."),
                  {number(f.number), f.other, s});
    case Kind::duplicate_mount_point:
      return fill(_("Line {1} has the same mount point {2}."),
                  {number(f.number), s});
    case Kind::duplicate_device:
      return fill(_("Line {1} names the same device {2}."),
                  {number(f.number), f.device});
    case Kind::network_without_netdev:
      if (error)
        return fill(_("{1} is a network filesystem, but the line has no _netdev: the boot mounts it before the network is up."),
                    {s});
      return fill(_("{1} is a network filesystem without _netdev; _netdev tells every tool that it needs the network."),
                  {s});
    case Kind::network_mounted_later:
      return fill(_("{1} is a network filesystem: the boot passes over it, and the netmount service mounts it once the network is up."),
                  {s});
    case Kind::swap_not_swap:
      return fill(_("{1} holds {2}, not a swap area; swapon fails."),
                  {f.device, f.other});
    case Kind::mapper_opened_by_crypttab:
      return fill(_("Line {1} of crypttab opens {2} at boot."),
                  {number(f.number), s});
    case Kind::mapper_not_opened:
      if (error)
        return fill(_("Line {1} of crypttab names {2} but would not open it; without nofail the boot stops."),
                    {number(f.number), s});
      return fill(_("Line {1} of crypttab names {2} but would not open it."),
                  {number(f.number), s});
    case Kind::mapper_not_in_crypttab:
      if (error)
        return fill(_("No line of crypttab opens {1}; without nofail the boot stops."),
                    {s});
      return fill(_("No line of crypttab opens {1}."), {s});
    case Kind::mapper_closed_now:
      return fill(_("{1} is not open now; only the line of crypttab was checked, not the filesystem."),
                  {s});
    case Kind::crypt_too_many_fields:
      return fill(_("The line has {1} fields; Void's boot takes at most 4 and passes over it."),
                  {number(f.number)});
    case Kind::crypt_too_few_fields:
      return fill(_("The line has {1} fields; it needs at least the name and the device."),
                  {number(f.number)});
    case Kind::crypt_source_form_unread:
      return fill(_("Void's boot reads only UUID=, PARTUUID= and paths as the device, not {1}; it does not open the volume."),
                  {s});
    case Kind::crypt_source_not_luks:
      if (f.other.empty())
        return fill(_("{1} holds no LUKS volume; cryptsetup luksOpen fails."),
                    {f.device});
      return fill(_("{1} holds {2}, not a LUKS volume; cryptsetup luksOpen fails."),
                  {f.device, f.other});
    case Kind::crypt_option_unsupported:
      return fill(_("Void's boot does not know the option {1} and passes over the whole line."),
                  {s});
    case Kind::crypt_needs_luks_or_swap:
      return _("With options, Void's boot needs exactly one of luks and swap; otherwise it passes over the line.");
    case Kind::crypt_asks_passphrase:
      return _("Without a key file the boot asks for the passphrase at the console.");
    case Kind::crypt_key_missing:
      return fill(_("The key file {1} is missing; the volume is not opened."),
                  {s});
    case Kind::crypt_key_readable:
      return fill(_("The key file {1} has the mode {2}: others than root may read it too (chmod 600 helps)."),
                  {s, octal(f.mode)});
    case Kind::crypt_key_not_root:
      return fill(_("The key file {1} belongs not to root but to the user id {2}."),
                  {s, number(f.owner)});
    case Kind::crypt_key_ok:
      return fill(_("The key file {1} is there, and only root may read it."),
                  {s});
    case Kind::crypt_name_used:
      return fill(_("Line {1} of fstab mounts /dev/mapper/{2}."),
                  {number(f.number), s});
    case Kind::crypt_name_unused:
      return fill(_("No line of fstab names /dev/mapper/{1} (it may hold LVM)."),
                  {s});
  }
  return {};
}

std::string boot_mend_label(BootMend mend) {
  switch (mend) {
    case BootMend::add_nofail:
      return _("Add nofail");
    case BootMend::create_folder:
      return _("Create the Folder");
    case BootMend::remove_line:
      break;
  }
  return _("Remove Line");
}

std::string boot_mend_name(const BootLine& line, BootMend mend, const BootCheckPaths& paths) {
  return fill(_("{1}: {2}"), {boot_mend_label(mend), boot_line_heading(line, paths)});
}

MendQuestion boot_mend_question(const BootLine& line, BootMend mend, const BootCheckPaths& paths) {
  const std::string file = file_name(line.file, paths), n = number(line.number);
  switch (mend) {
    case BootMend::add_nofail:
      return {fill(_("Add nofail to line {1} of {2}?"), {n, file}),
              fill(_("The line\n{1}\nbecomes\n{2}\nAt boot it is then passed over when the device is missing."),
                   {line.text, line_with_nofail(line.text).value_or(line.text)}),
              boot_mend_label(mend)};
    case BootMend::create_folder:
      return {fill(_("Create the folder {1}?"), {line.target}),
              _("The folder is created with the mode 0755, as are the folders above it that are missing."),
              boot_mend_label(mend)};
    case BootMend::remove_line:
      break;
  }
  return {fill(_("Remove line {1} from {2}?"), {n, file}),
          fill(_("This line is removed, and every other line stays as it is:\n{1}"),
               {line.text}),
          boot_mend_label(mend)};
}

std::string boot_mend_heading(const MendResult& result) {
  switch (result.mend) {
    case BootMend::add_nofail:
      return result.ok ? _("nofail added") : _("Could not add nofail");
    case BootMend::create_folder:
      return result.ok ? _("Folder created")
                       : _("Could not create the folder");
    case BootMend::remove_line:
      break;
  }
  return result.ok ? _("Line removed") : _("Could not remove the line");
}

std::string boot_mend_detail(const MendResult& result, const BootCheckPaths& paths) {
  const std::string& file = paths.fstab;
  if (result.mend == BootMend::create_folder) {
    if (result.ok) return fill(_("{1} has been created."), {result.folder});
    return fill(_("mkdir failed for {1}: {2}"),
                {result.folder, std::strerror(result.error)});
  }
  switch (result.edit) {
    case LineEdit::done:
      if (result.new_line)
        return fill(_("The line now reads:\n{1}"), {*result.new_line});
      return fill(_("Removed:\n{1}"), {result.line});
    case LineEdit::not_found:
      return fill(_("The line is no longer in {1} as it was; nothing was changed."),
                  {file});
    case LineEdit::refused:
      return _("The new line would not be a single line; nothing was changed.");
    case LineEdit::failed:
      break;
  }
  return fill(_("{1} could not be locked, read or replaced; the file is unchanged."),
              {file});
}

}  // namespace kelvari
