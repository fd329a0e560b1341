// The format steps as commands and their run in order. Only the filesystem command's exit
// status decides; everything before it prepares the device and may fail unnoticed.
#include "format/format_pipeline.hpp"

#include <glibmm/miscutils.h>

#include <thread>

#include "core/devices.hpp"
#include "format/installer.hpp"

namespace kelvari {

namespace {

constexpr std::size_t vfat_label_bytes = 11;

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string cut_vfat_label(const std::string& label) {
  if (label.size() <= vfat_label_bytes) return label;
  std::size_t end = vfat_label_bytes;
  // label[end] is the first byte that does not fit; if it continues a character, that whole
  // character goes.
  while (end > 0 && is_continuation_byte(label[end])) --end;
  return label.substr(0, end);
}

std::string first_partition_path(const std::string& device) {
  const bool ends_in_digit = !device.empty() && device.back() >= '0' && device.back() <= '9';
  return device + (ends_in_digit ? "p1" : "1");
}

Command secure_erase_command(const std::string& device) {
  return Command("shred").arg("-v").arg("-n").arg("1").arg(device).join_stderr().pipe_to(
      Command("tail").arg("-1"));
}

Command new_table_command(const std::string& device) {
  return Command("parted").arg("-s").arg(device).arg("mklabel").arg("gpt");
}

Command new_partition_command(const std::string& device) {
  return Command("parted").arg("-s").arg(device).arg("mkpart").arg("primary").arg("0%").arg("100%");
}

Command settle_command() { return Command("udevadm").arg("settle").arg("--timeout=5"); }

Command wipe_signatures_command(const std::string& target) {
  return Command("wipefs").arg("-a").arg(target);
}

Command filesystem_command(const std::string& type, const std::string& label,
                           const std::string& target) {
  if (type == "vfat") return Command("mkfs.fat").arg("-F32").arg("-n").arg(cut_vfat_label(label)).arg(target);
  if (type == "ntfs" || type == "btrfs") return Command("mkfs." + type).arg("-f").arg("-L").arg(label).arg(target);
  // exfatprogs' mkfs.exfat knows no -F and refuses to run when given one.
  if (type == "exfat") return Command("mkfs.exfat").arg("-L").arg(label).arg(target);
  return Command("mkfs." + type).arg("-F").arg("-L").arg(label).arg(target);
}

bool wait_for_device_node(const std::string& node, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!is_block_device(node)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

bool run_format_pipeline(const FormatChoices& choices) {
  install_fs_tool(choices.type);
  if (choices.secure_erase) run(secure_erase_command(choices.device));

  std::string target = choices.device;
  if (choices.new_table) {
    run(new_table_command(choices.device));
    run(new_partition_command(choices.device));
    target = first_partition_path(choices.device);
    if (!Glib::find_program_in_path("udevadm").empty()) run(settle_command());
    // A node that never appears makes wipefs and the filesystem command fail, which is how
    // the failure is reported.
    wait_for_device_node(target);
  }

  run(wipe_signatures_command(target));
  return run(filesystem_command(choices.type, choices.label, target)) == 0;
}

}  // namespace kelvari
