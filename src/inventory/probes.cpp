#include "inventory/probes.hpp"

namespace kelvari {

// Placeholder: reports no health data until the real SMART probe replaces this file.
std::string get_smart_status(const std::string&) { return "N/A"; }

}  // namespace kelvari
