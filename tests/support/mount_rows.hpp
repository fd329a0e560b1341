// The drive-list rows of the test's own loop devices, for the tests of Apply and Unmount. The
// window lists every block device of the machine; a test touches only the rows of its own.
#pragma once

#include <string>

#include "app/main_window.hpp"

namespace kelvari::test {

// A copy of the record of the test's own device in window.partitions. When the device is not
// listed yet (it was made after the window), the list is rebuilt first, which ends the rows of
// earlier calls: make every device before asking for the first row. Refuses any device the
// test did not make.
Partition own_row(KelvariWindow& window, const std::string& device);

// Ticks the row and sets its target directory, as the user does with the tick box and the
// folder chooser.
void choose_target(const Partition& row, const std::string& target);

// The UUID libblkid reads from the device, or empty.
std::string uuid_of(const std::string& device);

}  // namespace kelvari::test
