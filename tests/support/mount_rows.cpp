#include "support/mount_rows.hpp"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "pages/disks_page.hpp"
#include "pages/drive_row.hpp"
#include "support/gui.hpp"
#include "support/loop_device.hpp"

namespace kelvari::test {

void rescan_fresh(KelvariWindow& window) {
  // libblkid trusts a cache entry younger than two seconds: a loop number that another test
  // used a moment ago would come back with that test's filesystem. Without the cache file the
  // scan probes every device afresh.
  if (const char* cache = std::getenv("BLKID_FILE")) std::remove(cache);
  rescan(window);
}

Partition own_row(KelvariWindow& window, const std::string& device) {
  require_own_device(device);
  for (const auto& p : window.disks().partitions())
    if (p.device == device) return p;
  throw std::runtime_error("the drive list does not list " + device);
}

void choose_target(const Partition& row, const std::string& target) {
  if (!row.row) throw std::runtime_error("the record of " + row.device + " has no row");
  row.row->take_choice({true, target});
}

}  // namespace kelvari::test
