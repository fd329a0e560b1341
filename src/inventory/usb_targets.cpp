#include "inventory/usb_targets.hpp"

#include <algorithm>

namespace kelvari {

namespace {

std::string without_newlines(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
  return text;
}

}  // namespace

Argv lsblk_command() { return {"lsblk", "-d", "-n", "-o", "NAME,SIZE,MODEL,TYPE"}; }

std::optional<UsbTarget> parse_lsblk_line(const std::string& line) {
  for (const char* skipped : {"loop", "rom", "zram"})
    if (line.find(skipped) != std::string::npos) return std::nullopt;
  const auto space = line.find(' ');
  const std::string name = without_newlines(line.substr(0, space));
  const std::string rest = space == std::string::npos ? "" : without_newlines(line.substr(space + 1));
  // A line without a name (an empty line, or the tail of an over-long line that starts with a
  // space) would become "/dev/", whose unmount pattern "/dev/*" reaches every device.
  if (name.empty()) return std::nullopt;
  return UsbTarget{"/dev/" + name, "/dev/" + name + " - " + rest};
}

std::vector<UsbTarget> offered_targets(const std::function<bool(const std::string&)>& is_system_disk) {
  std::vector<UsbTarget> targets;
  RunOptions options;
  options.on_line = [&](Stream stream, std::string_view line) {
    if (stream != Stream::out) return;
    if (auto target = parse_lsblk_line(std::string(line)); target && !is_system_disk(target->id))
      targets.push_back(*target);
  };
  run_program(lsblk_command(), options);
  return targets;
}

}  // namespace kelvari
