#include "support/toolkit_leaks.hpp"

#include <atomic>

namespace {

std::atomic<bool> leak_check_skipped{false};

}  // namespace

// LeakSanitizer asks this at exit, in the sanitizer build only.
extern "C" int __lsan_is_turned_off() { return leak_check_skipped ? 1 : 0; }

namespace kelvari::test {

void skip_leak_check_for_toolkit_file_chooser() { leak_check_skipped = true; }

}  // namespace kelvari::test
