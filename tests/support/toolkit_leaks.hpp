// The toolkit's own file chooser dialog (the fallback of Gtk::FileDialog without a portal) leaks
// a little memory every time it opens: GTK 4.18 drops lists it builds while relating mnemonic
// labels to their widgets, and the file information its worker threads query. The toolkit and
// GLib are built without frame pointers, so the allocation stacks end inside GLib and no
// suppression can tell these from the program's own leaks. A test that opens the chooser
// therefore has the leak check made just before the chooser opens, instead of at its exit.
// AddressSanitizer's other checks, use after free included, stay on for the whole test, and
// every other test process keeps the leak check at exit. No effect outside the sanitizer build.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace kelvari::test {

// Called by a test right before it opens a file chooser.
inline void check_leaks_before_file_chooser() {
#if defined(__SANITIZE_ADDRESS__)
  __lsan_do_leak_check();
#endif
}

}  // namespace kelvari::test
