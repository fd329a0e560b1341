// Questions about one device path answered by the running system. Placeholder until the real
// probes land: only the SMART health text, and that always "N/A".
#pragma once

#include <string>

namespace kelvari {

// The drive's SMART health self-assessment as a text ready to show.
std::string get_smart_status(const std::string& device);

}  // namespace kelvari
