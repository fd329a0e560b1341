#include "support/mount_rows.hpp"

#include <gtkmm/checkbutton.h>
#include <gtkmm/listboxrow.h>

#include <stdexcept>

#include "app/mounts.hpp"
#include "app/lines.hpp"
#include "support/loop_device.hpp"

namespace kelvari::test {

std::string uuid_of(const std::string& device) {
  std::string uuid = output_of("blkid -p -s UUID -o value " + device);
  if (!uuid.empty() && uuid.back() == '\n') uuid.pop_back();
  return uuid;
}

Partition own_row(KelvariWindow& window, const std::string& device) {
  require_own_device(device);
  for (const auto& p : window.partitions)
    if (p.device == device) return p;
  // A row of the window's own make: tick box and target button inside a row of drive_list,
  // the record filled as a scan fills it.
  Partition p;
  p.device = device;
  p.uuid = uuid_of(device);
  p.fs_type = output_of("blkid -p -s TYPE -o value " + device);
  if (!p.fs_type.empty() && p.fs_type.back() == '\n') p.fs_type.pop_back();
  p.mounted = is_mounted(device);
  for_each_line(fstab_path, [&](const std::string& line) {
    p.in_fstab = !p.uuid.empty() && line.find(p.uuid) != std::string::npos;
    return !p.in_fstab;
  });
  auto row = Gtk::make_managed<Gtk::ListBoxRow>();
  auto box = Gtk::make_managed<Gtk::Box>();
  p.check_button = Gtk::make_managed<Gtk::CheckButton>();
  p.target_button = Gtk::make_managed<Gtk::Button>(p.uuid.empty() ? "/mnt/unknown" : "/mnt/" + p.uuid.substr(0, 8));
  box->append(*p.check_button);
  box->append(*p.target_button);
  row->set_child(*box);
  window.drive_list.append(*row);
  p.row_box = box;
  window.partitions.push_back(p);
  return p;
}

void choose_target(const Partition& row, const std::string& target) {
  row.check_button->set_active(true);
  row.target_button->set_label(target);
}

}  // namespace kelvari::test
