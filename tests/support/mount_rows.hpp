// The drive-list rows of the test's own loop devices, for the tests of Apply and Unmount. The
// window lists every block device of the machine; a test touches only the rows of its own.
#pragma once

#include <string>

#include "app/main_window.hpp"
#include "inventory/partition.hpp"

namespace kelvari::test {

// Rebuilds the drive list from a fresh probe, so that it shows the devices the test has made
// since the window was built. Call it once the test's devices are all there: it ends every row
// taken before.
void rescan_fresh(KelvariWindow& window);

// A copy of the record of the test's own device in window.partitions; its widgets live until
// the next scan. Refuses any device the test did not make, and throws when it is not listed.
Partition own_row(KelvariWindow& window, const std::string& device);

// Ticks the row and sets its target directory, as the user does with the tick box and the
// folder chooser.
void choose_target(const Partition& row, const std::string& target);

}  // namespace kelvari::test
